#include "Graphics.h"
#include "Widgets.h"

#include "vcl/ExtCtrls.h"
#include "vcl/Forms.h"

#include <QImage>
#include <QPainter>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <cstdlib>
#include <future>
#include <mutex>
#include <vector>

namespace {

// Every background render not yet taken by a paint. The process waits for
// them at exit: a render thread runs only our decoding and libjpeg, which
// make no static object, so once they are joined (before any static object
// is destroyed) no thread of ours is left while the run time ends.
struct Renders {
    std::mutex lock;
    std::vector<std::shared_future<TRaster>> pending;
};

Renders &AllRenders() {
    static auto *renders = new Renders; // never destroyed: used at exit
    return *renders;
}

extern "C" void JoinRendersAtExit() {
    Renders &renders = AllRenders();
    const std::lock_guard<std::mutex> hold(renders.lock);
    for (const std::shared_future<TRaster> &render : renders.pending)
        render.wait();
    renders.pending.clear();
}

std::shared_future<TRaster> StartRender(std::shared_ptr<const TGraphic> graphic, QSize size) {
    // Registered before the first render starts, so it runs before the
    // static objects made so far are destroyed.
    static const bool joinedAtExit = std::atexit(JoinRendersAtExit) == 0;
    std::shared_future<TRaster> render =
        std::async(std::launch::async, [graphic = std::move(graphic), size] {
            return graphic->Render(size.width(), size.height());
        }).share();
    Renders &renders = AllRenders();
    const std::lock_guard<std::mutex> hold(renders.lock);
    std::erase_if(renders.pending, [](const std::shared_future<TRaster> &done) {
        return done.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    });
    if (joinedAtExit)
        renders.pending.push_back(render);
    else
        render.wait(); // no way to wait at exit: not in the background then
    return render;
}

} // namespace

// Draws the picture, rendered once for the box's size and kept. The render
// starts on a helper thread as soon as the picture is given, so decoding
// overlaps the rest of start-up, and the first paint waits for it: the
// first frame has the whole picture. A picture that cannot be rendered is
// reported once and leaves the box empty.
class PictureView : public QWidget {
public:
    explicit PictureView(TImage *image) : image_(image) {}

    void Prepare() {
        // The render holds the graphic, whatever becomes of the picture; a
        // picture's graphic never changes.
        std::shared_ptr<const TGraphic> graphic = image_->Picture().SharedGraphic();
        if (graphic == nullptr)
            return;
        pendingGraphic_ = graphic.get();
        pendingSize_ = SizeFor(*graphic);
        pending_ = StartRender(std::move(graphic), pendingSize_);
    }

protected:
    // A box scaled for the screen after its picture was given: the render
    // under way is for the old size, so another starts for the new one.
    void resizeEvent(QResizeEvent *) override {
        if (pending_.valid() && image_->Stretch() && pendingSize_ != size())
            Prepare();
    }

    void paintEvent(QPaintEvent *) override {
        const TGraphic *graphic = image_->Picture().Graphic();
        if (graphic == nullptr || failed_ == graphic)
            return;
        const QSize size = SizeFor(*graphic);
        if (rendered_ != graphic || cache_.size() != size) {
            try {
                cache_ = RenderedToImage(TakeRender(*graphic, size));
                rendered_ = graphic;
            } catch (const std::exception &error) {
                failed_ = graphic;
                cache_ = QImage();
                // Shown once this paint is over: a modal box must not run
                // inside a paint.
                const std::string message = error.what();
                QTimer::singleShot(0, [message] { Application->ShowException(Exception(message)); });
                return;
            }
        }
        QPainter(this).drawImage(0, 0, cache_);
    }

private:
    QSize SizeFor(const TGraphic &graphic) const {
        return image_->Stretch() ? size() : QSize(graphic.Width(), graphic.Height());
    }

    // The background render when it is for this picture at this size.
    TRaster TakeRender(const TGraphic &graphic, QSize size) {
        if (pending_.valid()) {
            const bool matches = pendingGraphic_ == &graphic && pendingSize_ == size;
            std::shared_future<TRaster> pending = std::move(pending_);
            pending_ = {};
            if (matches)
                return pending.get();
            pending.wait();
        }
        return graphic.Render(size.width(), size.height());
    }

    TImage *image_;
    QImage cache_;
    const TGraphic *rendered_ = nullptr;
    const TGraphic *failed_ = nullptr;
    std::shared_future<TRaster> pending_;
    const TGraphic *pendingGraphic_ = nullptr;
    QSize pendingSize_;
};

TImage::TImage(TComponent *owner) : TControl(owner, std::make_unique<WidgetPeer>(new PictureView(this))) {
    WidgetOf(this)->setFocusPolicy(Qt::NoFocus);
    picture_.OnChange = [this] {
        static_cast<PictureView *>(WidgetOf(this))->Prepare();
        WidgetOf(this)->update();
    };
}

void TImage::SetStretch(bool stretch) {
    stretch_ = stretch;
    WidgetOf(this)->update();
}
