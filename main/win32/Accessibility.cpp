/*
 * Describes the key and panel windows to screen readers. A WM_GETOBJECT request enters through
 * KeyAccessibleObject or PanelAccessibleObject, which wrap the system's standard client object in
 * a TControlAccessible; that answers some questions itself and forwards the others. It stores no
 * name or state but reads them from the window at each call. KeyChanged and PanelChanged work the
 * other way: they raise events that prompt a reader to ask again, so the window must already hold
 * its new colour or text when they are called.
 */
#include "main/win32/Accessibility.h"

#include <oleacc.h>

#include <string>

#include "main/KeyDescriptions.h"
#include "main/win32/Controls.h"

namespace velmora {
namespace {

// The text is copied up to its first zero character into a string that the COM client frees. Null
// means that memory ran out, which the callers turn into E_OUTOFMEMORY.
BSTR Bstr(const Text& text) { return SysAllocString(reinterpret_cast<const OLECHAR*>(text.c_str())); }

// The objects have no child elements, so the only id they accept for their own answers is the
// object itself.
bool IsSelf(const VARIANT& child) { return child.vt == VT_I4 && child.lVal == CHILDID_SELF; }

// The key of a key window, looked up at each call: a screen reader may hold
// the object longer than the window lives.
const TShape* KeyOf(HWND window) {
  if (!IsWindow(window)) return nullptr;
  // The user data is 0 until it has been set, so a window without its shape gives null, just as a
  // destroyed one does.
  const auto* shape = reinterpret_cast<const TShapeWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  return shape != nullptr ? shape->Model : nullptr;
}

// The colour is the only record of a lit key used here: lit means that it differs from the idle
// colour.
bool Lit(const TShape& key) { return key.BrushColor() != key.IdleColor(); }

// A key's or a panel's object: name, role, description and state of its
// own, everything else (place, parent, navigation) from the window system's
// object for the window.
class TControlAccessible final : public IAccessible {
 public:
  // Takes over the caller's reference to the standard object without adding one; the destructor
  // releases it.
  TControlAccessible(HWND window, bool key, IAccessible* standard) : window_(window), key_(key), standard_(standard) {}
  TControlAccessible(const TControlAccessible&) = delete;
  TControlAccessible& operator=(const TControlAccessible&) = delete;

  // IUnknown
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
    if (object == nullptr) return E_POINTER;
    // IAccessible derives from IDispatch and that from IUnknown, so one pointer serves all three.
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IDispatch) || IsEqualIID(riid, __uuidof(IAccessible))) {
      *object = static_cast<IAccessible*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(InterlockedIncrement(&references_)); }
  ULONG STDMETHODCALLTYPE Release() override {
    // The count is kept in a local because the member is gone after the delete.
    const LONG left = InterlockedDecrement(&references_);
    if (left == 0) delete this;
    return static_cast<ULONG>(left);
  }

  // IDispatch
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override { return standard_->GetTypeInfoCount(count); }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT index, LCID locale, ITypeInfo** info) override {
    return standard_->GetTypeInfo(index, locale, info);
  }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID locale, DISPID* ids) override {
    return standard_->GetIDsOfNames(riid, names, count, locale, ids);
  }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID riid, LCID locale, WORD flags, DISPPARAMS* parameters,
                                   VARIANT* result, EXCEPINFO* exception, UINT* argument) override {
    return standard_->Invoke(id, riid, locale, flags, parameters, result, exception, argument);
  }

  // IAccessible: what the control is.
  HRESULT STDMETHODCALLTYPE get_accName(VARIANT child, BSTR* name) override {
    if (name == nullptr) return E_POINTER;
    *name = nullptr;
    if (!IsSelf(child)) return E_INVALIDARG;
    if (key_) {
      const TShape* key = KeyOf(window_);
      // Tells a client that still holds the object that the key behind it no longer exists.
      if (key == nullptr) return RPC_E_DISCONNECTED;
      *name = Bstr(KeyNoteName(key->Layout));
    } else {
      // Room for 255 characters and the closing zero; a longer panel text is cut. An empty one
      // gives an empty string, not null, and so still S_OK.
      wchar_t text[256] = {};
      GetWindowTextW(window_, text, 256);
      *name = SysAllocString(text);
    }
    return *name != nullptr ? S_OK : E_OUTOFMEMORY;
  }
  HRESULT STDMETHODCALLTYPE get_accDescription(VARIANT child, BSTR* description) override {
    // Only keys have a description of their own, the computer key that plays them.
    if (!key_) return standard_->get_accDescription(child, description);
    if (description == nullptr) return E_POINTER;
    *description = nullptr;
    if (!IsSelf(child)) return E_INVALIDARG;
    const TShape* key = KeyOf(window_);
    if (key == nullptr) return RPC_E_DISCONNECTED;
    *description = Bstr(KeyComputerKey(key->Layout));
    return *description != nullptr ? S_OK : E_OUTOFMEMORY;
  }
  HRESULT STDMETHODCALLTYPE get_accRole(VARIANT child, VARIANT* role) override {
    if (role == nullptr) return E_POINTER;
    VariantInit(role);
    if (!IsSelf(child)) return E_INVALIDARG;
    role->vt = VT_I4;
    role->lVal = key_ ? ROLE_SYSTEM_PUSHBUTTON : ROLE_SYSTEM_STATICTEXT;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_accState(VARIANT child, VARIANT* state) override {
    if (state == nullptr) return E_POINTER;
    VariantInit(state);
    if (!IsSelf(child)) return E_INVALIDARG;
    // Starts from the system's bits so that states such as invisible survive. For a lit key,
    // focusable and invisible (0x108000) lose focusable and gain pressed, which gives 0x8008.
    VARIANT standard;
    VariantInit(&standard);
    const HRESULT result = standard_->get_accState(child, &standard);
    if (FAILED(result)) return result;
    // Never a place for the keyboard focus.
    long bits = standard.vt == VT_I4 ? standard.lVal & ~(STATE_SYSTEM_FOCUSABLE | STATE_SYSTEM_FOCUSED) : 0;
    if (key_) {
      const TShape* key = KeyOf(window_);
      if (key == nullptr) return RPC_E_DISCONNECTED;
      if (Lit(*key)) bits |= STATE_SYSTEM_PRESSED;
    } else {
      bits |= STATE_SYSTEM_READONLY;
    }
    state->vt = VT_I4;
    state->lVal = bits;
    return S_OK;
  }
  // Overrides the standard count so that the control is a leaf; get_accChild refuses every id to
  // match.
  HRESULT STDMETHODCALLTYPE get_accChildCount(long* count) override {
    if (count == nullptr) return E_POINTER;
    *count = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_accChild(VARIANT, IDispatch** child) override {
    if (child == nullptr) return E_POINTER;
    *child = nullptr;
    return E_INVALIDARG;
  }

  // IAccessible: the rest as the window system has it.
  HRESULT STDMETHODCALLTYPE get_accParent(IDispatch** parent) override { return standard_->get_accParent(parent); }
  HRESULT STDMETHODCALLTYPE get_accValue(VARIANT child, BSTR* value) override {
    return standard_->get_accValue(child, value);
  }
  HRESULT STDMETHODCALLTYPE get_accHelp(VARIANT child, BSTR* help) override {
    return standard_->get_accHelp(child, help);
  }
  HRESULT STDMETHODCALLTYPE get_accHelpTopic(BSTR* file, VARIANT child, long* topic) override {
    return standard_->get_accHelpTopic(file, child, topic);
  }
  HRESULT STDMETHODCALLTYPE get_accKeyboardShortcut(VARIANT child, BSTR* shortcut) override {
    return standard_->get_accKeyboardShortcut(child, shortcut);
  }
  HRESULT STDMETHODCALLTYPE get_accFocus(VARIANT* focus) override { return standard_->get_accFocus(focus); }
  HRESULT STDMETHODCALLTYPE get_accSelection(VARIANT* selection) override {
    return standard_->get_accSelection(selection);
  }
  HRESULT STDMETHODCALLTYPE get_accDefaultAction(VARIANT child, BSTR* action) override {
    return standard_->get_accDefaultAction(child, action);
  }
  HRESULT STDMETHODCALLTYPE accSelect(long flags, VARIANT child) override { return standard_->accSelect(flags, child); }
  HRESULT STDMETHODCALLTYPE accLocation(long* left, long* top, long* width, long* height, VARIANT child) override {
    return standard_->accLocation(left, top, width, height, child);
  }
  HRESULT STDMETHODCALLTYPE accNavigate(long direction, VARIANT start, VARIANT* end) override {
    return standard_->accNavigate(direction, start, end);
  }
  HRESULT STDMETHODCALLTYPE accHitTest(long left, long top, VARIANT* child) override {
    return standard_->accHitTest(left, top, child);
  }
  HRESULT STDMETHODCALLTYPE accDoDefaultAction(VARIANT child) override { return standard_->accDoDefaultAction(child); }
  HRESULT STDMETHODCALLTYPE put_accName(VARIANT child, BSTR name) override {
    return standard_->put_accName(child, name);
  }
  HRESULT STDMETHODCALLTYPE put_accValue(VARIANT child, BSTR value) override {
    return standard_->put_accValue(child, value);
  }

 private:
  // Private, so that only Release can destroy the object: one on the stack or an outside delete
  // does not compile.
  ~TControlAccessible() { standard_->Release(); }

  HWND window_;
  bool key_;
  IAccessible* standard_;
  // Starts at 1 for the creator, AccessibleObject, which gives that reference up once the object
  // has been handed over.
  LONG references_ = 1;
};

LRESULT AccessibleObject(HWND window, bool key, WPARAM wParam, LPARAM lParam) {
  // OBJID_CLIENT is a negative 32-bit number, and a 64-bit lParam may carry it sign-extended or
  // not. Comparing the low 32 bits matches both forms.
  if (static_cast<DWORD>(lParam) != static_cast<DWORD>(OBJID_CLIENT)) return 0;
  IAccessible* standard = nullptr;
  if (FAILED(
          CreateStdAccessibleObject(window, OBJID_CLIENT, __uuidof(IAccessible), reinterpret_cast<void**>(&standard))))
    return 0;
  auto* object = new TControlAccessible(window, key, standard);
  const LRESULT result = LresultFromObject(__uuidof(IAccessible), wParam, object);
  // LresultFromObject takes the references it needs, so the creator's is dropped here. If it
  // failed, this was the last one, and the release frees the object and the standard one with it.
  object->Release();
  return result;
}

// A screen reader reads what gets the focus: the control gets it, for the
// screen reader only; GetFocus stays the main window.
void Announce(HWND control) {
  // A hidden control is not announced, as a reader would be sent to something that is not on the
  // screen.
  if (IsWindowVisible(control)) NotifyWinEvent(EVENT_OBJECT_FOCUS, control, OBJID_CLIENT, CHILDID_SELF);
}

}  // namespace

LRESULT KeyAccessibleObject(HWND key, WPARAM wParam, LPARAM lParam) {
  return AccessibleObject(key, true, wParam, lParam);
}

LRESULT PanelAccessibleObject(HWND panel, WPARAM wParam, LPARAM lParam) {
  return AccessibleObject(panel, false, wParam, lParam);
}

void KeyChanged(HWND key, bool announce) {
  // Sent for a key that lights and for one that goes dark, whatever `announce` says. The colour is
  // read only afterwards, so only a key that is lit by now is announced.
  NotifyWinEvent(EVENT_OBJECT_STATECHANGE, key, OBJID_CLIENT, CHILDID_SELF);
  if (const TShape* model = KeyOf(key); announce && model != nullptr && Lit(*model)) Announce(key);
}

void PanelChanged(HWND panel) {
  // The new name is reported before the focus, and get_accName then reads the text from the
  // window.
  NotifyWinEvent(EVENT_OBJECT_NAMECHANGE, panel, OBJID_CLIENT, CHILDID_SELF);
  Announce(panel);
}

}  // namespace velmora
