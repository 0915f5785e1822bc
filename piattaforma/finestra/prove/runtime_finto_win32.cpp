// Un runtime WebView2 finto, solo per le prove sotto wine (dove il runtime vero non c'è):
// una libreria che si mette dove la regola del runtime la cerca, con il nome
// EmbeddedBrowserWebView.dll, ed esporta l'ingresso che crea l'ambiente. Non disegna
// nulla: ricorda ciò che lo strato della finestra le chiede (impostazioni, copione del
// ponte, pagina, copioni eseguiti) e lascia che la prova le faccia sollevare gli eventi
// della pagina (navigazioni, finestre nuove, messaggi del ponte) sul filo della finestra,
// come fa il runtime vero.
//
// La variabile d'ambiente FINTO_WEBVIEW2 sceglie un guasto della creazione:
//   rifiuta                l'ambiente non si crea mai
//   rifiuta_una_volta      il primo ambiente non si crea, il secondo sì
//   controllore_una_volta  il controllore del primo ambiente non si crea
//   stato_non_valido       l'ambiente non si crea, con HRESULT_FROM_WIN32(ERROR_INVALID_STATE)
// FINTO_WEBVIEW2_CARICA sceglie come finisce il caricamento della pagina
// (NavigationCompleted):
//   a_mano     solo quando la prova chiama finto_completa_navigazione()
//   mai        mai: la finestra resta vuota, come con un runtime che parte e non disegna
//   fallisce   subito dopo, ma senza successo (IsSuccess falso)
// altrimenti subito dopo, con un messaggio e con successo, come fa il runtime vero.
#include <windows.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "piattaforma/finestra/webview2_win32.h"

#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"

namespace {

namespace wv = finestra::webview2;

std::string utf8(const wchar_t* w) {
    if (w == nullptr) return {};
    const int n = WideCharToMultiByte(CP_UTF8, 0, w, -1, nullptr, 0, nullptr, nullptr);
    std::string s(n > 0 ? n - 1 : 0, '\0');
    if (n > 1) WideCharToMultiByte(CP_UTF8, 0, w, -1, s.data(), n, nullptr, nullptr);
    return s;
}

LPWSTR copia_com(const std::wstring& w) {
    auto* p = static_cast<LPWSTR>(CoTaskMemAlloc((w.size() + 1) * sizeof(wchar_t)));
    if (p) std::copy(w.c_str(), w.c_str() + w.size() + 1, p);
    return p;
}

// Ciò che il finto ha visto, sotto serratura: lo legge la prova da un altro filo.
struct Resoconto {
    std::mutex serratura;
    nlohmann::ordered_json dati = {{"copione_iniziale", nullptr},
                                   {"html", nullptr},
                                   {"navigazione_pagina_annullata", nullptr},
                                   {"eseguiti", nlohmann::json::array()},
                                   {"impostazioni", nlohmann::json::object()},
                                   {"sfondo", nullptr},
                                   {"visibile", false},
                                   {"limiti", nullptr},
                                   {"chiuso", false},
                                   {"ambienti_chiesti", 0},
                                   {"controllori_chiesti", 0},
                                   {"eseguiti_prima_del_caricamento", 0},
                                   {"posizioni_notificate", 0}};
    template <class V>
    void metti(const char* chiave, V v) {
        std::lock_guard<std::mutex> c(serratura);
        dati[chiave] = std::move(v);
    }
};
Resoconto& resoconto() {
    static auto* r = new Resoconto;
    return *r;
}

template <class I>
class Unico : public I {
  public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** o) override {
        if (IsEqualGUID(riid, IID_IUnknown)) {
            *o = this;
            AddRef();
            return S_OK;
        }
        *o = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++conta_; }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG n = --conta_;
        if (n == 0) delete this;
        return n;
    }

  protected:
    virtual ~Unico() = default;
    std::atomic<ULONG> conta_{1};
};

#define POSTO(n)                                      \
    HRESULT STDMETHODCALLTYPE _posto_##n() override { \
        return E_NOTIMPL;                             \
    }

class Impostazioni final : public Unico<wv::ICoreWebView2Settings> {
  public:
    POSTO(3)
    POSTO(4)
    POSTO(5)
    POSTO(7) POSTO(8) POSTO(9) POSTO(11) POSTO(13) POSTO(15) POSTO(17) HRESULT STDMETHODCALLTYPE
        put_IsWebMessageEnabled(BOOL v) override {
        return metti("messaggi", v);
    }
    HRESULT STDMETHODCALLTYPE put_IsStatusBarEnabled(BOOL v) override { return metti("barra", v); }
    HRESULT STDMETHODCALLTYPE put_AreDevToolsEnabled(BOOL v) override {
        return metti("strumenti", v);
    }
    HRESULT STDMETHODCALLTYPE put_AreDefaultContextMenusEnabled(BOOL v) override {
        return metti("menu", v);
    }
    HRESULT STDMETHODCALLTYPE put_AreHostObjectsAllowed(BOOL v) override {
        return metti("oggetti", v);
    }
    HRESULT STDMETHODCALLTYPE put_IsZoomControlEnabled(BOOL v) override { return metti("zoom", v); }

  private:
    HRESULT metti(const char* chiave, BOOL v) {
        std::lock_guard<std::mutex> c(resoconto().serratura);
        resoconto().dati["impostazioni"][chiave] = v != FALSE;
        return S_OK;
    }
};

class ArgsNavigazione final : public Unico<wv::ICoreWebView2NavigationStartingEventArgs> {
  public:
    ArgsNavigazione(std::wstring uri, BOOL persona) : uri_(std::move(uri)), persona_(persona) {}
    POSTO(5) POSTO(6) POSTO(7) HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* u) override {
        return (*u = copia_com(uri_)) ? S_OK : E_OUTOFMEMORY;
    }
    HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* p) override {
        *p = persona_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_Cancel(BOOL a) override {
        annullata = a != FALSE;
        return S_OK;
    }
    bool annullata = false;

  private:
    std::wstring uri_;
    BOOL persona_;
};

class ArgsFinestra final : public Unico<wv::ICoreWebView2NewWindowRequestedEventArgs> {
  public:
    ArgsFinestra(std::wstring uri, BOOL persona) : uri_(std::move(uri)), persona_(persona) {}
    POSTO(4) POSTO(5) POSTO(7) HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* u) override {
        return (*u = copia_com(uri_)) ? S_OK : E_OUTOFMEMORY;
    }
    HRESULT STDMETHODCALLTYPE put_Handled(BOOL g) override {
        gestita = g != FALSE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* p) override {
        *p = persona_;
        return S_OK;
    }
    bool gestita = false;

  private:
    std::wstring uri_;
    BOOL persona_;
};

class ArgsCompiuta final : public Unico<wv::ICoreWebView2NavigationCompletedEventArgs> {
  public:
    explicit ArgsCompiuta(BOOL riuscita) : riuscita_(riuscita) {}
    HRESULT STDMETHODCALLTYPE get_IsSuccess(BOOL* r) override {
        *r = riuscita_;
        return S_OK;
    }

  private:
    BOOL riuscita_;
};

class ArgsMessaggio final : public Unico<wv::ICoreWebView2WebMessageReceivedEventArgs> {
  public:
    explicit ArgsMessaggio(std::wstring testo) : testo_(std::move(testo)) {}
    HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* u) override {
        return (*u = copia_com(L"about:blank")) ? S_OK : E_OUTOFMEMORY;
    }
    // La pagina manda testi: il JSON di un testo è il testo fra virgolette.
    HRESULT STDMETHODCALLTYPE get_WebMessageAsJson(LPWSTR* u) override {
        return (*u = copia_com(L"\"" + testo_ + L"\"")) ? S_OK : E_OUTOFMEMORY;
    }
    HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* u) override {
        return (*u = copia_com(testo_)) ? S_OK : E_OUTOFMEMORY;
    }

  private:
    std::wstring testo_;
};

class Vista;
Vista* vista_attuale = nullptr;  // solo sul filo della finestra
DWORD filo_finestra = 0;
void completa_dopo();  // più sotto, con il postino

std::wstring modo(const wchar_t* variabile) {
    wchar_t m[32] = L"";
    GetEnvironmentVariableW(variabile, m, 32);
    return m;
}

class Vista final : public Unico<wv::ICoreWebView2> {
  public:
    POSTO(4)
    POSTO(5)
    POSTO(8)
    POSTO(9) POSTO(10) POSTO(11) POSTO(12) POSTO(13) POSTO(14) POSTO(16) POSTO(17) POSTO(18)
        POSTO(19) POSTO(20) POSTO(21) POSTO(22) POSTO(23) POSTO(24) POSTO(25) POSTO(26) POSTO(28)
            POSTO(30) POSTO(31) POSTO(32) POSTO(33) POSTO(35) POSTO(36) POSTO(37) POSTO(38)
                POSTO(39) POSTO(40) POSTO(41) POSTO(42) POSTO(43)

                    HRESULT STDMETHODCALLTYPE get_Settings(wv::ICoreWebView2Settings** s) override {
        *s = new Impostazioni;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE NavigateToString(LPCWSTR html) override {
        controlla_filo();
        resoconto().metti("html", utf8(html));
        // Come il runtime vero: anche la pagina data come testo passa per NavigationStarting.
        const bool annullata = naviga(L"data:text/html;charset=utf-8;base64,PHA+", TRUE);
        resoconto().metti("navigazione_pagina_annullata", annullata);
        const std::wstring carica = modo(L"FINTO_WEBVIEW2_CARICA");
        if (!annullata && carica != L"a_mano" && carica != L"mai") completa_dopo();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE add_NavigationCompleted(
        wv::ICoreWebView2NavigationCompletedEventHandler* g, wv::GettoneEvento* t) override {
        return tieni(completata_, g, t);
    }
    HRESULT STDMETHODCALLTYPE add_NavigationStarting(
        wv::ICoreWebView2NavigationStartingEventHandler* g, wv::GettoneEvento* t) override {
        return tieni(navigazione_, g, t);
    }
    HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
        LPCWSTR copione,
        wv::ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* g) override {
        controlla_filo();
        resoconto().metti("copione_iniziale", utf8(copione));
        if (g) g->Invoke(S_OK, L"1");
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE
    ExecuteScript(LPCWSTR copione, wv::ICoreWebView2ExecuteScriptCompletedHandler* g) override {
        controlla_filo();
        {
            std::lock_guard<std::mutex> c(resoconto().serratura);
            resoconto().dati["eseguiti"].push_back(utf8(copione));
            // Un copione che gira prima della fine del caricamento finisce nel documento
            // vuoto che la pagina sta per sostituire: perso.
            if (!caricata_)
                resoconto().dati["eseguiti_prima_del_caricamento"] =
                    resoconto().dati["eseguiti_prima_del_caricamento"].get<int>() + 1;
        }
        if (g) g->Invoke(S_OK, L"null");
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE add_WebMessageReceived(
        wv::ICoreWebView2WebMessageReceivedEventHandler* g, wv::GettoneEvento* t) override {
        return tieni(messaggio_, g, t);
    }
    HRESULT STDMETHODCALLTYPE add_NewWindowRequested(
        wv::ICoreWebView2NewWindowRequestedEventHandler* g, wv::GettoneEvento* t) override {
        return tieni(finestra_, g, t);
    }

    bool naviga(const std::wstring& uri, BOOL persona) {
        auto* a = new ArgsNavigazione(uri, persona);
        if (navigazione_) navigazione_->Invoke(this, a);
        const bool annullata = a->annullata;
        a->Release();
        return annullata;
    }
    bool finestra_nuova(const std::wstring& uri, BOOL persona) {
        auto* a = new ArgsFinestra(uri, persona);
        if (finestra_) finestra_->Invoke(this, a);
        const bool gestita = a->gestita;
        a->Release();
        return gestita;
    }
    void completa() {
        const BOOL riuscita = modo(L"FINTO_WEBVIEW2_CARICA") == L"fallisce" ? FALSE : TRUE;
        caricata_ = riuscita != FALSE;
        auto* a = new ArgsCompiuta(riuscita);
        if (completata_) completata_->Invoke(this, a);
        a->Release();
    }
    void messaggio(const std::wstring& json) {
        auto* a = new ArgsMessaggio(json);
        if (messaggio_) messaggio_->Invoke(this, a);
        a->Release();
    }
    void chiudi() {
        for (IUnknown* g :
             {static_cast<IUnknown*>(navigazione_), static_cast<IUnknown*>(finestra_),
              static_cast<IUnknown*>(messaggio_), static_cast<IUnknown*>(completata_)})
            if (g) g->Release();
        completata_ = nullptr;
        navigazione_ = nullptr;
        finestra_ = nullptr;
        messaggio_ = nullptr;
    }

  private:
    // Ogni chiamata deve arrivare sul filo della finestra: altrimenti la prova lo vede.
    static void controlla_filo() {
        if (GetCurrentThreadId() != filo_finestra) {
            std::lock_guard<std::mutex> c(resoconto().serratura);
            resoconto().dati["filo_sbagliato"] = true;
        }
    }
    template <class G>
    HRESULT tieni(G*& posto, G* g, wv::GettoneEvento* t) {
        controlla_filo();
        if (g == nullptr || t == nullptr) return E_POINTER;
        g->AddRef();
        if (posto) posto->Release();
        posto = g;
        t->valore = 1;
        return S_OK;
    }
    wv::ICoreWebView2NavigationStartingEventHandler* navigazione_ = nullptr;
    wv::ICoreWebView2NewWindowRequestedEventHandler* finestra_ = nullptr;
    wv::ICoreWebView2WebMessageReceivedEventHandler* messaggio_ = nullptr;
    wv::ICoreWebView2NavigationCompletedEventHandler* completata_ = nullptr;
    bool caricata_ = false;
};

class Controllore final : public Unico<wv::ICoreWebView2Controller2> {
  public:
    Controllore() : vista_(new Vista) { vista_attuale = vista_; }
    POSTO(3)
    POSTO(5)
    POSTO(7)
    POSTO(8) POSTO(9) POSTO(10) POSTO(11) POSTO(13) POSTO(14) POSTO(15) POSTO(16) POSTO(17)
        POSTO(18) POSTO(19) POSTO(20) POSTO(21) POSTO(22) POSTO(26) HRESULT STDMETHODCALLTYPE
        QueryInterface(REFIID riid, void** o) override {
        if (IsEqualGUID(riid, wv::IID_Controllore2)) {
            *o = static_cast<wv::ICoreWebView2Controller2*>(this);
            AddRef();
            return S_OK;
        }
        return Unico::QueryInterface(riid, o);
    }
    HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL v) override {
        resoconto().metti("visibile", v != FALSE);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_Bounds(RECT r) override {
        resoconto().metti("limiti", nlohmann::json::array({r.right - r.left, r.bottom - r.top}));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE MoveFocus(int) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() override {
        std::lock_guard<std::mutex> c(resoconto().serratura);
        auto& n = resoconto().dati["posizioni_notificate"];
        n = n.get<int>() + 1;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Close() override {
        resoconto().metti("chiuso", true);
        if (vista_attuale) vista_attuale->chiudi();
        vista_attuale = nullptr;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_CoreWebView2(wv::ICoreWebView2** v) override {
        vista_->AddRef();
        *v = vista_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_DefaultBackgroundColor(wv::Colore c) override {
        resoconto().metti("sfondo", nlohmann::json::array({c.a, c.r, c.g, c.b}));
        return S_OK;
    }

  private:
    ~Controllore() override { vista_->Release(); }
    Vista* vista_;
};

class Ambiente final : public Unico<wv::ICoreWebView2Environment> {
  public:
    HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
        HWND, wv::ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* g) override {
        filo_finestra = GetCurrentThreadId();
        int chiesti = 0;
        {
            std::lock_guard<std::mutex> c(resoconto().serratura);
            auto& n = resoconto().dati["controllori_chiesti"];
            n = chiesti = n.get<int>() + 1;
        }
        if (chiesti == 1 && modo(L"FINTO_WEBVIEW2") == L"controllore_una_volta") {
            g->Invoke(E_ABORT, nullptr);
            return S_OK;
        }
        auto* c = new Controllore;
        g->Invoke(S_OK, c);
        c->Release();
        return S_OK;
    }
};

// Le richieste della prova arrivano da un altro filo: una finestra di soli messaggi,
// creata sul filo della finestra, le porta lì (SendMessageW aspetta la risposta).
constexpr UINT MSG_NAVIGA = WM_APP + 10, MSG_FINESTRA = WM_APP + 11, MSG_MESSAGGIO = WM_APP + 12,
               MSG_COMPLETA = WM_APP + 13;
std::atomic<HWND> postino{nullptr};

LRESULT CALLBACK procedura(HWND h, UINT m, WPARAM w, LPARAM l) {
    auto* testo = reinterpret_cast<const wchar_t*>(l);
    switch (m) {
        case MSG_NAVIGA:
            return vista_attuale ? (vista_attuale->naviga(testo, static_cast<BOOL>(w)) ? 1 : 0)
                                 : -1;
        case MSG_FINESTRA:
            return vista_attuale
                       ? (vista_attuale->finestra_nuova(testo, static_cast<BOOL>(w)) ? 1 : 0)
                       : -1;
        case MSG_MESSAGGIO:
            if (!vista_attuale) return -1;
            vista_attuale->messaggio(testo);
            return 0;
        case MSG_COMPLETA:
            if (!vista_attuale) return -1;
            vista_attuale->completa();
            return 0;
        default:
            return DefWindowProcW(h, m, w, l);
    }
}

// La fine del caricamento arriva dopo, sul filo della finestra, in coda ai messaggi già
// mandati.
void completa_dopo() {
    if (HWND h = postino) PostMessageW(h, MSG_COMPLETA, 0, 0);
}

void crea_postino() {
    if (postino) return;
    WNDCLASSW c{};
    c.lpfnWndProc = procedura;
    c.hInstance = GetModuleHandleW(nullptr);
    c.lpszClassName = L"PostinoRuntimeFinto";
    RegisterClassW(&c);
    postino = CreateWindowExW(0, c.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                              c.hInstance, nullptr);
}

}  // namespace

extern "C" {

__declspec(dllexport) HRESULT STDMETHODCALLTYPE CreateWebViewEnvironmentWithOptionsInternal(
    bool, int tipo, LPCWSTR cartella_dati, IUnknown*,
    wv::ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* gestore) {
    int chiesti = 0;
    {
        std::lock_guard<std::mutex> c(resoconto().serratura);
        resoconto().dati["tipo_runtime"] = tipo;
        resoconto().dati["cartella_dati"] = utf8(cartella_dati);
        auto& n = resoconto().dati["ambienti_chiesti"];
        n = chiesti = n.get<int>() + 1;
    }
    const std::wstring m = modo(L"FINTO_WEBVIEW2");
    if (m == L"rifiuta" || (m == L"rifiuta_una_volta" && chiesti == 1)) {
        gestore->Invoke(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), nullptr);
        return S_OK;
    }
    if (m == L"stato_non_valido") {
        gestore->Invoke(HRESULT_FROM_WIN32(ERROR_INVALID_STATE), nullptr);
        return S_OK;
    }
    crea_postino();
    auto* a = new Ambiente;
    gestore->Invoke(S_OK, a);
    a->Release();
    return S_OK;
}

// Per la prova, da qualunque filo: una navigazione della pagina (1 se annullata, -1 se la
// vista non c'è più), una finestra nuova (1 se gestita), un messaggio del ponte.
__declspec(dllexport) int finto_naviga(const wchar_t* uri, int della_persona) {
    HWND h = postino;
    return h ? static_cast<int>(
                   SendMessageW(h, MSG_NAVIGA, della_persona, reinterpret_cast<LPARAM>(uri)))
             : -1;
}
__declspec(dllexport) int finto_finestra_nuova(const wchar_t* uri, int della_persona) {
    HWND h = postino;
    return h ? static_cast<int>(
                   SendMessageW(h, MSG_FINESTRA, della_persona, reinterpret_cast<LPARAM>(uri)))
             : -1;
}
__declspec(dllexport) int finto_messaggio(const wchar_t* json) {
    HWND h = postino;
    return h ? static_cast<int>(SendMessageW(h, MSG_MESSAGGIO, 0, reinterpret_cast<LPARAM>(json)))
             : -1;
}
// Da qualunque filo: la pagina finisce di caricarsi (con FINTO_WEBVIEW2_CARICA=a_mano).
// Il messaggio va in coda dietro a quelli già mandati alla finestra.
__declspec(dllexport) int finto_completa_navigazione() {
    HWND h = postino;
    return h && PostMessageW(h, MSG_COMPLETA, 0, 0) ? 0 : -1;
}
// Il resoconto come JSON (UTF-8) in `buffer`; dà la misura intera.
__declspec(dllexport) int finto_resoconto(char* buffer, int misura) {
    std::string s;
    {
        std::lock_guard<std::mutex> c(resoconto().serratura);
        s = resoconto().dati.dump();
    }
    if (buffer && misura > 0) {
        const std::size_t n = std::min<std::size_t>(s.size(), static_cast<std::size_t>(misura - 1));
        std::copy(s.data(), s.data() + n, buffer);
        buffer[n] = '\0';
    }
    return static_cast<int>(s.size());
}

}  // extern "C"
