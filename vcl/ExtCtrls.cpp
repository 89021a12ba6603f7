#include "ExtCtrls.h"

#include "Forms.h"

#include <QImage>
#include <QPainter>
#include <QTimer>
#include <QWidget>

namespace {

// Draws the picture, rendered once for the box's size and kept. A picture
// that cannot be rendered is reported once and leaves the box empty.
class PictureView : public QWidget {
public:
    explicit PictureView(TImage *image) : image_(image) {}

protected:
    void paintEvent(QPaintEvent *) override {
        TGraphic *graphic = image_->Picture().Graphic();
        if (graphic == nullptr || failed_ == graphic)
            return;
        const QSize size = image_->Stretch() ? this->size() : QSize(graphic->Width(), graphic->Height());
        if (rendered_ != graphic || cache_.size() != size) {
            try {
                cache_ = graphic->Render(size.width(), size.height());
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
    TImage *image_;
    QImage cache_;
    const TGraphic *rendered_ = nullptr;
    const TGraphic *failed_ = nullptr;
};

} // namespace

TImage::TImage(TComponent *owner) : TControl(owner, new PictureView(this)) {
    Widget()->setFocusPolicy(Qt::NoFocus);
}

void TImage::SetStretch(bool stretch) {
    stretch_ = stretch;
    Widget()->update();
}
