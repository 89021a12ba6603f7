// What drawing each of the window's pictures costs: decoded from the
// resources the tool carries and stretched to the size the window shows it
// at, against the same picture decoded at full size.
#include "RatioReporter.h"

#include "vcl/Graphics.h"
#include "vcl/Jpeg.h"
#include "vcl/qt/Graphics.h"

#include <QImage>

#include <unistd.h>

namespace {

template <typename Format> void Render(benchmark::State &state, const char *name, int width, int height) {
    Format picture;
    picture.LoadFromResourceName(name);
    for (auto _ : state) {
        QImage image = RenderedToImage(picture.Render(width, height));
        benchmark::DoNotOptimize(image.constBits());
    }
    state.SetLabel(std::to_string(picture.Width()) + "x" + std::to_string(picture.Height()) + " -> " +
                   std::to_string(width) + "x" + std::to_string(height));
}

constexpr char Logo[] = "KELVARO_LOGO";
constexpr char Reader[] = "CARD_READER";

void LogoInWindow(benchmark::State &state) { Render<TJPEGImage>(state, Logo, 89, 73); }
void LogoFullSize(benchmark::State &state) { Render<TJPEGImage>(state, Logo, 645, 442); }
void ReaderInWindow(benchmark::State &state) { Render<TBitmap>(state, Reader, 294, 216); }
void ReaderFullSize(benchmark::State &state) { Render<TBitmap>(state, Reader, 978, 906); }

} // namespace

BENCHMARK(LogoInWindow)->Name("KelvaroLogoJpeg/window")->Unit(benchmark::kMicrosecond)
    ->Repetitions(7)->ReportAggregatesOnly(true);
BENCHMARK(LogoFullSize)->Name("KelvaroLogoJpeg/full")->Unit(benchmark::kMicrosecond)
    ->Repetitions(7)->ReportAggregatesOnly(true);
BENCHMARK(ReaderInWindow)->Name("CardReaderBmp/window")->Unit(benchmark::kMicrosecond)
    ->Repetitions(7)->ReportAggregatesOnly(true);
BENCHMARK(ReaderFullSize)->Name("CardReaderBmp/full")->Unit(benchmark::kMicrosecond)
    ->Repetitions(7)->ReportAggregatesOnly(true);

// Colours only for a terminal, so that a saved report stays plain text.
class PlainWhenRedirected : public RatioReporter {
public:
    PlainWhenRedirected() : RatioReporter("full") {
        if (!::isatty(STDOUT_FILENO))
            output_options_ = OO_Tabular;
    }
};

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    PlainWhenRedirected reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
}
