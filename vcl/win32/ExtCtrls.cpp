#include "Win32.h"

#include "vcl/ExtCtrls.h"
#include "vcl/Forms.h"

#include <memory>

namespace {

// Posted by a render whose picture could not be rendered, with the message.
constexpr UINT WM_SHOWPICTUREERROR = WM_APP + 1;
// Sent by RenderPictures: render the picture now, ready for the paint.
constexpr UINT WM_RENDERPICTURE = WM_APP + 2;

// A picture box: rendered once at the box's size (the layer's own averaging),
// before the form is shown or at the first paint that needs it, then drawn
// from those pixels as they are.
struct PictureState {
    const TGraphic *decodedFor = nullptr; // what `raster` was rendered from
    const TGraphic *failed = nullptr;
    std::shared_ptr<const TGraphic> graphic; // keeps it alive
    TRaster raster;
};

PictureState *StateOf(HWND hwnd) {
    return reinterpret_cast<PictureState *>(GetPropW(hwnd, L"QuorvainePicture"));
}

// The box's pixels at its size, rendered now unless they are ready; null
// when there is nothing to draw or the picture cannot be rendered, whose
// message is then posted: shown once the paint is over, as a modal box must
// not run inside a paint.
const TRaster *RasterOf(HWND hwnd, TImage *image) {
    PictureState *state = StateOf(hwnd);
    const std::shared_ptr<const TGraphic> graphic = image->Picture().SharedGraphic();
    if (state == nullptr || graphic == nullptr || state->failed == graphic.get())
        return nullptr;
    const int width = image->Stretch() ? image->Width() : graphic->Width();
    const int height = image->Stretch() ? image->Height() : graphic->Height();
    if (width <= 0 || height <= 0)
        return nullptr;
    if (state->decodedFor != graphic.get() || state->raster.Width != width ||
        state->raster.Height != height) {
        try {
            state->raster = graphic->Render(width, height);
            state->graphic = graphic;
            state->decodedFor = graphic.get();
        } catch (const std::exception &error) {
            state->failed = graphic.get();
            state->raster = TRaster{};
            auto *message = new std::string(error.what());
            PostMessageW(hwnd, WM_SHOWPICTUREERROR, 0, reinterpret_cast<LPARAM>(message));
            return nullptr;
        }
    }
    return &state->raster;
}

void Paint(HWND hwnd, TImage *image, HDC dc) {
    const TRaster *raster = RasterOf(hwnd, image);
    if (raster == nullptr)
        return;
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = raster->Width;
    info.bmiHeader.biHeight = raster->BottomUp ? raster->Height : -raster->Height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    info.bmiHeader.biCompression = BI_RGB;
    SetDIBitsToDevice(dc, 0, 0, static_cast<DWORD>(raster->Width), static_cast<DWORD>(raster->Height), 0, 0,
                      0, static_cast<UINT>(raster->Height), raster->Bits, &info, DIB_RGB_COLORS);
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
    case WM_NCPAINT: // no frame to draw (see the client pane's procedure)
        return 0;
    case WM_RENDERPICTURE:
        if (auto *image = dynamic_cast<TImage *>(ControlOf(hwnd)))
            RasterOf(hwnd, image);
        return 0;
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

BOOL CALLBACK RenderIfPictureBox(HWND child, LPARAM) {
    if (reinterpret_cast<WNDPROC>(GetWindowLongPtrW(child, GWLP_WNDPROC)) == PictureProc)
        SendMessageW(child, WM_RENDERPICTURE, 0, 0);
    return TRUE;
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

void RenderPictures(HWND window) {
    // The rendering is computing, on this thread as on any: done here, it
    // leaves the first paint nothing but copies. Another thread would cost
    // the process more memory (over a megabyte under Wine) than it saves.
    EnumChildWindows(window, RenderIfPictureBox, 0);
}

TImage::TImage(TComponent *owner) : TControl(owner, NewChildPeer(PictureClass(), 0, 0, owner, this)) {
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
