#pragma once
// COM initialised (multithreaded apartment) for as long as the guard lives,
// and uninitialised only when this guard's own initialisation succeeded, on
// every path out of the scope.

#include <objbase.h>

namespace zorvane::platform::win {

class ComInitGuard {
 public:
  ComInitGuard() : result_(::CoInitializeEx(nullptr, COINIT_MULTITHREADED)) {}
  ~ComInitGuard() {
    if (SUCCEEDED(result_)) ::CoUninitialize();
  }
  ComInitGuard(const ComInitGuard&) = delete;
  ComInitGuard& operator=(const ComInitGuard&) = delete;
  // False when the thread is already in another apartment: COM still works
  // there, but this guard must not uninitialise it.
  bool initialised() const { return SUCCEEDED(result_); }

 private:
  const HRESULT result_;
};

// Releases a COM interface pointer when it goes.
template <class T>
class ComPtr {
 public:
  ComPtr() = default;
  ~ComPtr() { reset(); }
  ComPtr(const ComPtr&) = delete;
  ComPtr& operator=(const ComPtr&) = delete;
  T* get() const { return p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  // For out-parameters: releases what it held first.
  T** put() {
    reset();
    return &p_;
  }
  void** putVoid() { return reinterpret_cast<void**>(put()); }
  void reset() {
    if (p_) p_->Release();
    p_ = nullptr;
  }

 private:
  T* p_ = nullptr;
};

// A string the system allocated with CoTaskMemAlloc.
class CoTaskString {
 public:
  CoTaskString() = default;
  ~CoTaskString() { ::CoTaskMemFree(p_); }
  CoTaskString(const CoTaskString&) = delete;
  CoTaskString& operator=(const CoTaskString&) = delete;
  LPWSTR get() const { return p_; }
  LPWSTR* put() {
    ::CoTaskMemFree(p_);
    p_ = nullptr;
    return &p_;
  }

 private:
  LPWSTR p_ = nullptr;
};

}  // namespace zorvane::platform::win
