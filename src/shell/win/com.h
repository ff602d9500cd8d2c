#pragma once
// COM and WebView2 for the Windows shell: the SDK's header with what mingw-w64 needs beside it
// (mingw/EventToken.h, the IIDs below), reference-counted pointers, event handlers from lambdas,
// every failed call logged, and UTF-8 <-> UTF-16 text.
#include <windows.h>
#include <objbase.h>
#include <wrl/client.h>

#include <atomic>
#include <string>
#include <string_view>
#include <utility>

#include "WebView2.h"

// mingw-w64 finds an interface's IID (for ComPtr::As, IID_PPV_ARGS) through __mingw_uuidof, which
// the SDK's header, written for MSVC's __declspec(uuid), does not declare: given here from the
// header's own IID_ constants, for the interfaces the shell queries for.
#define FERRANT_WEBVIEW2_UUID(I) \
  template <>                      \
  inline const GUID& __mingw_uuidof<I>() { return IID_##I; }
FERRANT_WEBVIEW2_UUID(ICoreWebView2_13)
FERRANT_WEBVIEW2_UUID(ICoreWebView2_24)
FERRANT_WEBVIEW2_UUID(ICoreWebView2Profile4)
#undef FERRANT_WEBVIEW2_UUID

namespace ferrant::shell::win {

using Microsoft::WRL::ComPtr;

std::wstring wide(std::string_view text);
std::string narrow(std::wstring_view text);

/// A string the callee allocated with CoTaskMemAlloc (WebView2's LPWSTR results), as UTF-8; freed.
std::string take_co_string(LPWSTR text);

/// Whether `hr` succeeded; a failure is logged with `what` (the call) and the system's text.
bool check(HRESULT hr, const char* what);

/// The interface's Invoke, taken apart: WebView2's handlers each have one method, Invoke(...).
template <class Method>
struct InvokeOf;
template <class C, class... Args>
struct InvokeOf<HRESULT (STDMETHODCALLTYPE C::*)(Args...)> {
  template <class Interface, class Fn>
  class Handler final : public Interface {
   public:
    explicit Handler(Fn fn) : fn_(std::move(fn)) {}
    HRESULT STDMETHODCALLTYPE Invoke(Args... args) override { return fn_(args...); }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
    ULONG STDMETHODCALLTYPE Release() override {
      ULONG left = --refs_;
      if (left == 0) delete this;
      return left;
    }
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
      if (!out) return E_POINTER;
      if (iid == IID_IUnknown || iid == iid_) {
        *out = static_cast<Interface*>(this);
        AddRef();
        return S_OK;
      }
      *out = nullptr;
      return E_NOINTERFACE;
    }
    void set_iid(const IID& iid) { iid_ = iid; }

   private:
    ~Handler() = default;
    Fn fn_;
    std::atomic<ULONG> refs_{1};
    IID iid_{};
  };
};

/// A new handler object of `Interface` (IID `iid`) whose Invoke calls `fn`; the caller owns the
/// one reference (the ComPtr it is adopted into).
template <class Interface, class Fn>
ComPtr<Interface> handler(const IID& iid, Fn fn) {
  using Impl = typename InvokeOf<decltype(&Interface::Invoke)>::template Handler<Interface, Fn>;
  auto* object = new Impl(std::move(fn));
  object->set_iid(iid);
  ComPtr<Interface> held;
  held.Attach(object);
  return held;
}

}  // namespace ferrant::shell::win
