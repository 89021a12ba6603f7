#include "Win32.h"

#include "vcl/ExtCtrls.h"
#include "vcl/Forms.h"

#include <memory>

namespace {

// A picture box: decoded once, at the first paint that needs it, then drawn
// from those pixels by the system's halftone stretching.
struct PictureState {
    const TGraphic *decodedFor = nullptr;
    const TGraphic *failed = nullptr;
    std::shared_ptr<const TGraphic> graphic; // what `raster` was decoded from
    TRaster raster;
};

PictureState *StateOf(HWND hwnd) {
    return reinterpret_cast<PictureState *>(GetPropW(hwnd, L"QuorvainePicture"));
}

void Paint(HWND hwnd, TImage *image, HDC dc) {
    PictureState *state = StateOf(hwnd);
    const std::shared_ptr<const TGraphic> graphic = image->Picture().SharedGraphic();
    if (state == nullptr || graphic == nullptr || state->failed == graphic.get())
        return;
    const int width = image->Stretch() ? image->Width() : graphic->Width();
    const int height = image->Stretch() ? image->Height() : graphic->Height();
    if (state->decodedFor != graphic.get()) {
        try {
            state->raster = graphic->Decode(width, height);
            state->graphic = graphic;
            state->decodedFor = graphic.get();
        } catch (const std::exception &error) {
            state->failed = graphic.get();
            state->raster = TRaster{};
            // Shown once this paint is over: a modal box must not run inside
            // a paint.
            auto *message = new std::string(error.what());
            PostMessageW(hwnd, WM_SHOWPICTUREERROR, 0, reinterpret_cast<LPARAM>(message));
            return;
        }
    }
    const TRaster &raster = state->raster;
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = raster.Width;
    info.bmiHeader.biHeight = raster.BottomUp ? raster.Height : -raster.Height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    info.bmiHeader.biCompression = BI_RGB;
    const int previousMode = SetStretchBltMode(dc, HALFTONE);
    POINT previousOrigin;
    SetBrushOrgEx(dc, 0, 0, &previousOrigin); // as halftone stretching asks
    StretchDIBits(dc, 0, 0, width, height, 0, 0, raster.Width, raster.Height, raster.Bits, &info,
                  DIB_RGB_COLORS, SRCCOPY);
    SetBrushOrgEx(dc, previousOrigin.x, previousOrigin.y, nullptr);
    SetStretchBltMode(dc, previousMode);
}

LRESULT CALLBACK PictureProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_PAINT: {
        PAINTSTRUCT paint;
        HDC dc = BeginPaint(hwnd, &paint);
        if (auto *image = dynamic_cast<TImage *>(ControlOf(hwnd)))
            Paint(hwnd, image, dc);
        EndPaint(hwnd, &paint);
        return 0;
    }
    case WM_SHOWPICTUREERROR: {
        const std::unique_ptr<std::string> text(reinterpret_cast<std::string *>(lParam));
        Application->ShowException(Exception(*text));
        return 0;
    }
    case WM_NCDESTROY:
        delete StateOf(hwnd);
        RemovePropW(hwnd, L"QuorvainePicture");
        break;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

const wchar_t *PictureClass() {
    static const wchar_t *name = [] {
        WNDCLASSEXW windowClass{};
        windowClass.cbSize = sizeof windowClass;
        windowClass.lpfnWndProc = PictureProc;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512) /* IDC_ARROW */);
        windowClass.lpszClassName = L"QuorvaineImage";
        RegisterClassExW(&windowClass);
        return L"QuorvaineImage";
    }();
    return name;
}

} // namespace

TImage::TImage(TComponent *owner) : TControl(owner, NewChildPeer(PictureClass(), 0, 0, this)) {
    SetPropW(HwndOf(this), L"QuorvainePicture", new PictureState);
    picture_.OnChange = [this] {
        if (PictureState *state = StateOf(HwndOf(this)))
            *state = PictureState{};
        InvalidateRect(HwndOf(this), nullptr, TRUE);
    };
}

void TImage::SetStretch(bool stretch) {
    stretch_ = stretch;
    if (PictureState *state = StateOf(HwndOf(this)))
        state->decodedFor = nullptr;
    InvalidateRect(HwndOf(this), nullptr, TRUE);
}
