#include "AccessibleName.h"

#include <initguid.h> // defines here the GUIDs of oleacc.h that have no __uuidof

#include <oleacc.h>

#include <algorithm>
#include <string>

namespace {

// The accessibility libraries, loaded when assistive technology first asks
// a box for its object, not at start-up: COM and the libraries under it
// cost a window that nobody inspects time and memory (megabytes under
// Wine). Loaded from the system folder and kept for the process's life,
// as the objects handed out from them live there.
struct Accessibility {
    decltype(&CreateStdAccessibleObject) createStandardObject = nullptr;
    decltype(&LresultFromObject) resultFromObject = nullptr;
    decltype(&CoInitializeEx) initializeCom = nullptr;
    decltype(&CoCreateInstance) createInstance = nullptr;
    decltype(&SysAllocStringLen) allocateString = nullptr;

    bool Complete() const {
        return createStandardObject && resultFromObject && initializeCom && createInstance && allocateString;
    }
};

template <typename Function> void Bind(Function &function, HMODULE library, const char *name) {
    if (library != nullptr)
        function = reinterpret_cast<Function>(reinterpret_cast<void *>(GetProcAddress(library, name)));
}

Accessibility LoadAccessibility() {
    Accessibility loaded;
    const auto system = [](const wchar_t *name) {
        return LoadLibraryExW(name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    };
    const HMODULE oleacc = system(L"oleacc.dll");
    const HMODULE ole32 = system(L"ole32.dll");
    const HMODULE oleaut32 = system(L"oleaut32.dll");
    Bind(loaded.createStandardObject, oleacc, "CreateStdAccessibleObject");
    Bind(loaded.resultFromObject, oleacc, "LresultFromObject");
    Bind(loaded.initializeCom, ole32, "CoInitializeEx");
    Bind(loaded.createInstance, ole32, "CoCreateInstance");
    Bind(loaded.allocateString, oleaut32, "SysAllocStringLen");
    // Marshalling an answer to another process needs COM on this thread;
    // the apartment stays for the process's life, as the boxes' names do.
    if (loaded.Complete())
        (void)loaded.initializeCom(nullptr, COINIT_APARTMENTTHREADED);
    return loaded;
}

// Null when a library or one of its entries is missing: the boxes then
// keep the system's own answers.
const Accessibility *Libraries() {
    static const Accessibility loaded = LoadAccessibility();
    return loaded.Complete() ? &loaded : nullptr;
}

std::wstring TextOf(HWND window) {
    std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
    const int length = GetWindowTextW(window, text.data(), static_cast<int>(text.size()));
    text.resize(static_cast<std::size_t>(std::max(0, length)));
    return text;
}

// The IIDs come from __uuidof, a constant of the compiler's: the import
// library's IID_IAccessible can resolve to an import thunk, not the GUID.
bool IsOneOf(REFIID iid) {
    return iid == __uuidof(IUnknown) || iid == __uuidof(IDispatch) || iid == __uuidof(IAccessible);
}

// The system's standard accessible object of a box, answering with its
// label's caption for the box's name and forwarding all else.
class NamedByLabel final : public IAccessible {
public:
    NamedByLabel(IAccessible *standard, HWND label, const Accessibility &libraries)
        : standard_(standard), label_(label), libraries_(libraries) {}
    NamedByLabel(const NamedByLabel &) = delete;
    NamedByLabel &operator=(const NamedByLabel &) = delete;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void **object) override {
        if (object == nullptr)
            return E_POINTER;
        *object = nullptr;
        if (IsOneOf(iid)) {
            *object = static_cast<IAccessible *>(this);
            AddRef();
            return S_OK;
        }
        // The window behind the object, as assistive technology asks for it.
        if (iid == __uuidof(IOleWindow))
            return standard_->QueryInterface(iid, object);
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(InterlockedIncrement(&references_)); }
    ULONG STDMETHODCALLTYPE Release() override {
        const LONG left = InterlockedDecrement(&references_);
        if (left == 0)
            delete this;
        return static_cast<ULONG>(left);
    }

    HRESULT STDMETHODCALLTYPE get_accName(VARIANT child, BSTR *name) override {
        if (child.vt != VT_I4 || child.lVal != CHILDID_SELF)
            return standard_->get_accName(child, name);
        if (name == nullptr)
            return E_POINTER;
        const std::wstring caption = TextOf(label_);
        *name = libraries_.allocateString(caption.data(), static_cast<UINT>(caption.size()));
        return *name ? S_OK : E_OUTOFMEMORY;
    }

#define FORWARD(method, parameters, arguments)                                                     \
    HRESULT STDMETHODCALLTYPE method parameters override { return standard_->method arguments; }
    FORWARD(GetTypeInfoCount, (UINT * count), (count))
    FORWARD(GetTypeInfo, (UINT index, LCID locale, ITypeInfo **info), (index, locale, info))
    FORWARD(GetIDsOfNames, (REFIID iid, LPOLESTR *names, UINT count, LCID locale, DISPID *ids),
            (iid, names, count, locale, ids))
    FORWARD(Invoke,
            (DISPID id, REFIID iid, LCID locale, WORD flags, DISPPARAMS *parameters, VARIANT *result,
             EXCEPINFO *exception, UINT *wrong),
            (id, iid, locale, flags, parameters, result, exception, wrong))
    FORWARD(get_accParent, (IDispatch * *parent), (parent))
    FORWARD(get_accChildCount, (LONG * count), (count))
    FORWARD(get_accChild, (VARIANT child, IDispatch **object), (child, object))
    FORWARD(get_accValue, (VARIANT child, BSTR *value), (child, value))
    FORWARD(get_accDescription, (VARIANT child, BSTR *text), (child, text))
    FORWARD(get_accRole, (VARIANT child, VARIANT *role), (child, role))
    FORWARD(get_accState, (VARIANT child, VARIANT *state), (child, state))
    FORWARD(get_accHelp, (VARIANT child, BSTR *help), (child, help))
    FORWARD(get_accHelpTopic, (BSTR * file, VARIANT child, LONG *topic), (file, child, topic))
    FORWARD(get_accKeyboardShortcut, (VARIANT child, BSTR *keys), (child, keys))
    FORWARD(get_accFocus, (VARIANT * child), (child))
    FORWARD(get_accSelection, (VARIANT * children), (children))
    FORWARD(get_accDefaultAction, (VARIANT child, BSTR *action), (child, action))
    FORWARD(accSelect, (LONG flags, VARIANT child), (flags, child))
    FORWARD(accLocation, (LONG * left, LONG *top, LONG *width, LONG *height, VARIANT child),
            (left, top, width, height, child))
    FORWARD(accNavigate, (LONG direction, VARIANT start, VARIANT *end), (direction, start, end))
    FORWARD(accHitTest, (LONG left, LONG top, VARIANT *child), (left, top, child))
    FORWARD(accDoDefaultAction, (VARIANT child), (child))
    FORWARD(put_accName, (VARIANT child, BSTR name), (child, name))
    FORWARD(put_accValue, (VARIANT child, BSTR value), (child, value))
#undef FORWARD

private:
    ~NamedByLabel() { standard_->Release(); }

    IAccessible *standard_;
    HWND label_;
    const Accessibility &libraries_;
    LONG references_ = 1;
};

// What a named box keeps: the box class's own procedure, the label, and
// whether the system has been given the box's name.
struct NamedBox {
    WNDPROC boxProcedure;
    HWND label;
    bool annotated;
};

const wchar_t NamedBoxProperty[] = L"Quorvaine.NamedBox";

// The documented way on Windows, with the caption as it is now; Wine
// answers E_NOTIMPL, where the answer to WM_GETOBJECT below names the box.
void AnnotateName(HWND box, HWND label, const Accessibility &libraries) {
    IAccPropServices *services = nullptr;
    if (FAILED(libraries.createInstance(CLSID_AccPropServices, nullptr, CLSCTX_INPROC_SERVER, IID_IAccPropServices,
                                        reinterpret_cast<void **>(&services))))
        return;
    services->SetHwndPropStr(box, static_cast<DWORD>(OBJID_CLIENT), CHILDID_SELF, PROPID_ACC_NAME,
                             TextOf(label).c_str());
    services->Release();
}

// Assistive technology asks each window for its object before it makes one
// of its own: the first question, whichever object it names, is when the
// box's name is given to the system.
LRESULT AnswerForObject(HWND box, NamedBox &named, WPARAM wParam, LPARAM lParam) {
    const Accessibility *libraries = Libraries();
    if (libraries == nullptr)
        return CallWindowProcW(named.boxProcedure, box, WM_GETOBJECT, wParam, lParam);
    if (!named.annotated) {
        named.annotated = true;
        AnnotateName(box, named.label, *libraries);
    }
    IAccessible *standard = nullptr;
    if (static_cast<LONG>(static_cast<DWORD>(lParam)) == OBJID_CLIENT &&
        SUCCEEDED(libraries->createStandardObject(box, OBJID_CLIENT, __uuidof(IAccessible),
                                                  reinterpret_cast<void **>(&standard)))) {
        IAccessible *answer = new NamedByLabel(standard, named.label, *libraries);
        const LRESULT result = libraries->resultFromObject(__uuidof(IAccessible), wParam, answer);
        answer->Release(); // LresultFromObject took the reference it needs
        return result;
    }
    return CallWindowProcW(named.boxProcedure, box, WM_GETOBJECT, wParam, lParam);
}

LRESULT CALLBACK NamedBoxProc(HWND box, UINT message, WPARAM wParam, LPARAM lParam) {
    auto *named = static_cast<NamedBox *>(GetPropW(box, NamedBoxProperty));
    const WNDPROC boxProcedure = named->boxProcedure;
    if (message == WM_GETOBJECT)
        return AnswerForObject(box, *named, wParam, lParam);
    if (message == WM_NCDESTROY) {
        SetWindowLongPtrW(box, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(boxProcedure));
        RemovePropW(box, NamedBoxProperty);
        delete named;
    }
    return CallWindowProcW(boxProcedure, box, message, wParam, lParam);
}

} // namespace

void NameByLabel(HWND box, HWND label) {
    if (GetPropW(box, NamedBoxProperty) != nullptr)
        return;
    auto *named = new NamedBox{nullptr, label, false};
    if (!SetPropW(box, NamedBoxProperty, named)) {
        delete named;
        return;
    }
    named->boxProcedure = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(box, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(NamedBoxProc)));
}
