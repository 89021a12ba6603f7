#include "Widgets.h"

#include "vcl/ExtCtrls.h"
#include "vcl/Forms.h"

#include <QImage>
#include <QPainter>
#include <QTimer>
#include <QWidget>

#include <future>

// Draws the picture, rendered once for the box's size and kept. The render
// starts in the background as soon as the picture is given, so decoding
// overlaps the rest of start-up. A picture that cannot be rendered is
// reported once and leaves the box empty.
class PictureView : public QWidget {
public:
    explicit PictureView(TImage *image) : image_(image) {}

    void Prepare() {
        // The task keeps the graphic alive, whatever becomes of the picture.
        std::shared_ptr<const TGraphic> graphic = image_->Picture().SharedGraphic();
        if (graphic == nullptr)
            return;
        const QSize size = SizeFor(*graphic);
        pendingGraphic_ = graphic.get();
        pendingSize_ = size;
        pending_ = std::async(std::launch::async, [graphic = std::move(graphic), size] {
            return RenderPicture(*graphic, size.width(), size.height());
        });
    }

protected:
    void paintEvent(QPaintEvent *) override {
        const TGraphic *graphic = image_->Picture().Graphic();
        if (graphic == nullptr || failed_ == graphic)
            return;
        const QSize size = SizeFor(*graphic);
        if (rendered_ != graphic || cache_.size() != size) {
            try {
                cache_ = TakeRender(*graphic, size);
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
    QImage TakeRender(const TGraphic &graphic, QSize size) {
        if (pending_.valid()) {
            const bool matches = pendingGraphic_ == &graphic && pendingSize_ == size;
            std::future<QImage> pending = std::move(pending_);
            if (matches)
                return pending.get();
            pending.wait();
        }
        return RenderPicture(graphic, size.width(), size.height());
    }

    TImage *image_;
    QImage cache_;
    const TGraphic *rendered_ = nullptr;
    const TGraphic *failed_ = nullptr;
    std::future<QImage> pending_;
    const TGraphic *pendingGraphic_ = nullptr;
    QSize pendingSize_;
};

TImage::TImage(TComponent *owner) : TControl(owner, new ControlPeer{new PictureView(this)}) {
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
