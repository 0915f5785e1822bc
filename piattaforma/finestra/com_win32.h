// Piccoli aiuti COM dello strato della finestra su Windows: testi HRESULT, riferimenti che
// si rilasciano da sé e gestori COM fatti da una funzione. Solo per i file *_win32.cpp di
// questa cartella.
#pragma once

#include <objbase.h>
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <string>
#include <system_error>
#include <utility>

#include "piattaforma/sistema/errore_sistema.h"
#include "piattaforma/sistema/utf16_win32.h"

// Le interfacce COM non hanno un distruttore virtuale: l'oggetto si distrugge da sé in
// Release(), con il suo tipo vero.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"

namespace finestra::com {

// "0x80070002": un HRESULT come lo cercano le persone.
inline std::string esadecimale(HRESULT hr) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%08lX", static_cast<unsigned long>(hr));
    return buf;
}

inline std::string testo_hresult(HRESULT hr) {
    return sistema::testo_errore(std::error_code(static_cast<int>(hr), std::system_category())) +
           " (" + esadecimale(hr) + ")";
}

[[noreturn]] inline void lancia_hresult(HRESULT hr, const std::string& azione) {
    throw sistema::ErroreSistema(std::error_code(static_cast<int>(hr), std::system_category()),
                                 azione + ": " + testo_hresult(hr));
}

// Un testo UTF-16 dato dalla vista web (CoTaskMemAlloc), liberato in ogni caso.
struct TestoCom {
    LPWSTR p = nullptr;
    ~TestoCom() {
        if (p) CoTaskMemFree(p);
    }
    std::string utf8() const { return p ? sistema::utf16::a_utf8(p) : std::string(); }
};

// Un riferimento COM che si rilascia da sé.
template <class I>
class Rif {
  public:
    Rif() = default;
    Rif(const Rif&) = delete;
    Rif& operator=(const Rif&) = delete;
    ~Rif() { azzera(); }
    void azzera() {
        if (p_) p_->Release();
        p_ = nullptr;
    }
    void prendi(I* p) {  // aggiunge un riferimento
        if (p) p->AddRef();
        azzera();
        p_ = p;
    }
    I** indirizzo() {
        azzera();
        return &p_;
    }
    I* operator->() const { return p_; }
    I* get() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }

  private:
    I* p_ = nullptr;
};

// Un gestore COM (il programma lo implementa, la vista web lo chiama) che gira la
// chiamata a una funzione. Un'eccezione non attraversa mai il confine COM.
template <class I, class Firma>
class Gestore;
template <class I, class... A>
class Gestore<I, HRESULT(A...)> final : public I {
  public:
    static I* crea(const GUID& iid, std::function<HRESULT(A...)> f) {
        return new Gestore(iid, std::move(f));
    }
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** oggetto) override {
        if (oggetto == nullptr) return E_POINTER;
        if (IsEqualGUID(riid, IID_IUnknown) || IsEqualGUID(riid, iid_)) {
            *oggetto = static_cast<I*>(this);
            AddRef();
            return S_OK;
        }
        *oggetto = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++conta_; }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG n = --conta_;
        if (n == 0) delete this;
        return n;
    }
    HRESULT STDMETHODCALLTYPE Invoke(A... a) override {
        try {
            return f_(a...);
        } catch (...) {
            return E_FAIL;
        }
    }

  private:
    Gestore(const GUID& iid, std::function<HRESULT(A...)> f) : iid_(iid), f_(std::move(f)) {}
    ~Gestore() = default;
    GUID iid_;
    std::function<HRESULT(A...)> f_;
    std::atomic<ULONG> conta_{1};
};

// Crea un gestore, lo passa a `usa` e lascia il proprio riferimento: chi lo riceve ne
// prende uno suo finché gli serve.
template <class I, class Firma, class U>
HRESULT con_gestore(const GUID& iid, std::function<Firma> f, U&& usa) {
    I* g = Gestore<I, Firma>::crea(iid, std::move(f));
    const HRESULT hr = usa(g);
    g->Release();
    return hr;
}

}  // namespace finestra::com

#pragma GCC diagnostic pop
