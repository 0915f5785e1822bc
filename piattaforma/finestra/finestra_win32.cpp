// Lo strato della finestra su Windows: una finestra Win32 con dentro la vista web di
// WebView2, raggiunta attraverso le interfacce COM che dichiariamo in webview2_win32.h.
//
// Il runtime si trova con la regola scritta in runtime_webview2.h (raccolta in
// runtime_webview2_win32.cpp). motore():
//  - COM che non parte sul filo principale (CoInitializeEx): lo strato non si carica
//    (caricato falso, il guasto lo dice);
//  - nessun runtime che conti: caricato vero, renderer vuoto (la shell spiega che manca);
//  - un runtime dichiarato la cui libreria non si carica, o senza l'ingresso che crea
//    l'ambiente: lo strato non si carica (caricato falso, il guasto nomina la libreria);
//  - altrimenti caricato vero, renderer "edgechromium".
//
// Fili. Il filo principale crea la finestra e gira il ciclo dei messaggi; la vista web
// chiama i nostri gestori su quello stesso filo. Gli altri fili non toccano mai gli
// oggetti COM: mettono il loro lavoro (un copione da eseguire, una scelta di cartella)
// in una coda sotto serratura e svegliano la finestra con un messaggio privato
// (PostMessageW), che il filo della finestra serve.
//
// La vista web (la sua preparazione, il ponte, le navigazioni) sta in finestra_win32_vista.cpp;
// lo stato che i due file condividono in finestra_win32_stato.h.
//
// Il ponte (ponte.h, comune alle due piattaforme): un copione iniettato all'inizio di ogni
// documento definisce window.<nome_ponte>; ogni chiamata diventa un messaggio di testo
// della pagina (chrome.webview.postMessage); il programma la esegue su un filo proprio e
// risponde eseguendo nella pagina un copione che risolve o rifiuta la sua Promise. Quando la
// finestra si chiude, esegui_ciclo() aspetta che le chiamate del ponte ancora in corso finiscano
// (un'installazione non si tronca a metà).
#include <objbase.h>
#include <shobjidl.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "piattaforma/base/errore.h"
#include "piattaforma/finestra/com_win32.h"
#include "piattaforma/finestra/dialogo_cartella_win32.h"
#include "piattaforma/finestra/finestra.h"
#include "piattaforma/finestra/finestra_win32_stato.h"
#include "piattaforma/finestra/geometria.h"
#include "piattaforma/finestra/ponte.h"
#include "piattaforma/finestra/runtime_webview2.h"
#include "piattaforma/finestra/schermo_win32.h"
#include "piattaforma/finestra/webview2_win32.h"
#include "piattaforma/sistema/ambiente.h"
#include "piattaforma/sistema/errore_sistema.h"
#include "piattaforma/sistema/percorso.h"
#include "piattaforma/sistema/registro.h"
#include "piattaforma/sistema/utf16_win32.h"

// Le interfacce COM non hanno un distruttore virtuale: l'oggetto si distrugge da sé in
// Release(), con il suo tipo vero.
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"

namespace finestra {

namespace win32 {

Stato& stato() {
    static auto* s = new Stato;
    return *s;
}

}  // namespace win32

namespace {

namespace wv = webview2;
using com::con_gestore;
using com::lancia_hresult;
using com::Rif;
using com::testo_hresult;
using com::TestoCom;

// ------------------------------------------------------------------------------------
// Il verdetto sul motore
// ------------------------------------------------------------------------------------

struct Caricamento {
    Motore motore;
    wv::CreaAmbiente crea_ambiente = nullptr;
};

Caricamento carica() {
    Caricamento c;
    const HRESULT hr = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    if (FAILED(hr)) {
        c.motore.guasto = "COM non parte (CoInitializeEx): " + testo_hresult(hr);
        return c;
    }
    const auto runtime = wv::trova_runtime();
    c.motore.caricato = true;
    if (!runtime) return c;  // nessun runtime: il renderer resta vuoto
    // Le dipendenze della libreria si cercano nella sua cartella, non nella nostra.
    HMODULE modulo =
        LoadLibraryExW(runtime->libreria.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    // Quale runtime, per le persone: la versione, o chi ha indicato la cartella.
    const std::string quale =
        runtime->versione.empty() ? "indicato da " + runtime->origine : runtime->versione;
    if (modulo == nullptr) {
        const auto codice = sistema::ultimo_errore();
        c.motore.caricato = false;
        c.motore.guasto = "il runtime WebView2 " + quale + " non si carica (" +
                          sistema::percorso_utf8(runtime->libreria) +
                          "): " + sistema::testo_errore(codice);
        return c;
    }
    auto* ingresso = GetProcAddress(modulo, wv::INGRESSO_AMBIENTE);
    if (ingresso == nullptr) {
        c.motore.caricato = false;
        c.motore.guasto = "il runtime WebView2 " + quale + " non offre " + wv::INGRESSO_AMBIENTE +
                          " (" + sistema::percorso_utf8(runtime->libreria) + ")";
        return c;
    }
    c.crea_ambiente = reinterpret_cast<wv::CreaAmbiente>(reinterpret_cast<void*>(ingresso));
    c.motore.renderer = "edgechromium";
    return c;
}

const Caricamento& caricamento() {
    static const Caricamento c = carica();
    return c;
}

// ------------------------------------------------------------------------------------
// Lo stato della finestra (finestra_win32_stato.h)
// ------------------------------------------------------------------------------------

using win32::adatta_vista;
using win32::CLASSE;
using win32::controllore_creato;
using win32::esegui_copioni_in_coda;
using win32::MSG_LAVORO;
using win32::RichiestaCartella;
using win32::segna_guasto;
using win32::Stato;
using win32::stato;
using win32::TIMER_PAGINA;

COLORREF leggi_colore(const std::string& testo, COLORREF predefinito) {
    if (testo.size() != 7 || testo[0] != '#') return predefinito;
    unsigned valore = 0;
    const auto r = std::from_chars(testo.data() + 1, testo.data() + 7, valore, 16);
    if (r.ec != std::errc() || r.ptr != testo.data() + 7) return predefinito;
    return RGB((valore >> 16) & 0xff, (valore >> 8) & 0xff, valore & 0xff);
}

// Sul filo della finestra: serve le scelte di cartella in coda.
void servi_cartelle() {
    Stato& s = stato();
    // Il dialogo gira un ciclo dei messaggi suo: una seconda richiesta arrivata nel
    // frattempo aspetta che il primo si chiuda invece di aprirne un altro sopra.
    static bool in_dialogo = false;
    if (in_dialogo) return;
    in_dialogo = true;
    struct Fine {
        ~Fine() { in_dialogo = false; }
    } fine;
    for (;;) {
        std::shared_ptr<RichiestaCartella> r;
        {
            std::lock_guard<std::mutex> c(s.serratura);
            if (s.cartelle.empty()) return;
            r = s.cartelle.front();
            s.cartelle.pop_front();
        }
        try {
            r->esito.set_value(dialogo_cartella(s.hwnd, r->titolo));
        } catch (...) {
            r->esito.set_exception(std::current_exception());
        }
    }
}

// Quando la finestra si chiude: chi aspetta una cartella riceve un guasto, i copioni
// in coda non serviranno più.
void chiudi_code() {
    Stato& s = stato();
    std::deque<std::shared_ptr<RichiestaCartella>> in_attesa;
    {
        std::lock_guard<std::mutex> c(s.serratura);
        s.aperta.store(nullptr);
        in_attesa.swap(s.cartelle);
        s.copioni.clear();
    }
    for (auto& r : in_attesa)
        r->esito.set_exception(std::make_exception_ptr(sistema::ErroreSistema(
            std::make_error_code(std::errc::operation_canceled),
            "la finestra si è chiusa prima di mostrare il dialogo della cartella")));
}

HRESULT ambiente_creato(HRESULT esito, wv::ICoreWebView2Environment* ambiente) {
    Stato& s = stato();
    if (FAILED(esito) || ambiente == nullptr) {
        segna_guasto(FAILED(esito) ? esito : E_POINTER, "il runtime WebView2 non parte", true);
        return S_OK;
    }
    if (!s.hwnd) return S_OK;
    const HRESULT hr = con_gestore<wv::ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
                                   HRESULT(HRESULT, wv::ICoreWebView2Controller*)>(
        wv::IID_ControlloreCreato, controllore_creato,
        [&](auto* g) { return ambiente->CreateCoreWebView2Controller(s.hwnd, g); });
    if (FAILED(hr)) segna_guasto(hr, "non riesco a creare la vista web", true);
    return S_OK;
}

LRESULT CALLBACK procedura(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    Stato& s = stato();
    switch (msg) {
        case WM_SIZE:
            adatta_vista();
            return 0;
        case WM_MOVE:
        case WM_MOVING:
            // La vista web deve sapere dove sta la finestra (accessibilità, menu a comparsa).
            if (s.controllore) s.controllore->NotifyParentWindowPositionChanged();
            return DefWindowProcW(hwnd, msg, wp, lp);
        case WM_DPICHANGED: {
            // Lo schermo ha un'altra scala: si prende il rettangolo che Windows propone, che
            // tiene la stessa misura in DIP; WM_SIZE poi adatta la vista.
            const RECT* proposto = reinterpret_cast<const RECT*>(lp);
            if (proposto)
                SetWindowPos(hwnd, nullptr, proposto->left, proposto->top,
                             proposto->right - proposto->left, proposto->bottom - proposto->top,
                             SWP_NOZORDER | SWP_NOACTIVATE);
            return 0;
        }
        case WM_SETFOCUS:
            if (s.controllore) s.controllore->MoveFocus(wv::FUOCO_PROGRAMMATICO);
            return 0;
        case MSG_LAVORO:
            servi_cartelle();
            esegui_copioni_in_coda();
            return 0;
        case WM_TIMER:
            if (wp != TIMER_PAGINA) return DefWindowProcW(hwnd, msg, wp, lp);
            KillTimer(hwnd, TIMER_PAGINA);
            if (!s.pagina_caricata) {
                s.pagina_mancata = true;
                DestroyWindow(hwnd);
            }
            return 0;
        case WM_DESTROY:
            chiudi_code();
            s.pronta = false;
            if (s.controllore) s.controllore->Close();
            s.vista.azzera();
            s.controllore.azzera();
            s.hwnd = nullptr;
            PostQuitMessage(0);
            return 0;
        default:
            return DefWindowProcW(hwnd, msg, wp, lp);
    }
}

// La cartella dei dati della vista web (profilo, cache): quella delle opzioni, creata se
// manca; senza, una per programma fra i file temporanei dell'utente.
std::filesystem::path cartella_dati(const Opzioni& o) {
    if (!o.cartella_dati.empty()) {
        std::error_code ec;
        std::filesystem::create_directories(o.cartella_dati, ec);
        if (ec)
            throw sistema::ErroreSistema(
                ec, "non riesco a creare la cartella dei dati della finestra «" +
                        sistema::percorso_utf8(o.cartella_dati) +
                        "»: " + sistema::testo_errore(ec));
        return o.cartella_dati;
    }
    wchar_t nome[MAX_PATH];
    const DWORD n = GetModuleFileNameW(nullptr, nome, MAX_PATH);
    std::filesystem::path exe =
        (n > 0 && n < MAX_PATH) ? std::filesystem::path(nome) : std::filesystem::path(L"finestra");
    std::error_code ec;
    std::filesystem::path base = std::filesystem::temp_directory_path(ec);
    if (ec) base = std::filesystem::path(L".");
    return base / (exe.stem().wstring() + L".WebView2");
}

// Sul filo della finestra: chiede un ambiente nuovo e fa girare i messaggi finché la
// pagina è affidata, o qualcosa è andato storto, o la persona ha chiuso. Falso quando la
// finestra si è chiusa (il WM_QUIT è già rimesso in coda).
bool prepara_vista(wv::CreaAmbiente crea_ambiente, const std::wstring& dati) {
    Stato& s = stato();
    HRESULT hr = con_gestore<wv::ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
                             HRESULT(HRESULT, wv::ICoreWebView2Environment*)>(
        wv::IID_AmbienteCreato, ambiente_creato, [&](auto* g) {
            return crea_ambiente(true, wv::RUNTIME_INSTALLATO, dati.c_str(), nullptr, g);
        });
    if (FAILED(hr)) segna_guasto(hr, "il runtime WebView2 non parte", true);
    MSG m;
    while (!s.pronta && SUCCEEDED(s.guasto_creazione) && s.hwnd != nullptr) {
        const BOOL r_msg = GetMessageW(&m, nullptr, 0, 0);
        if (r_msg == 0) {
            // La finestra si è chiusa durante la preparazione: esegui_ciclo() ritornerà
            // subito.
            PostQuitMessage(static_cast<int>(m.wParam));
            return false;
        }
        if (r_msg == -1) break;
        TranslateMessage(&m);
        DispatchMessageW(&m);
    }
    return true;
}

// Lascia la vista web di un tentativo fallito: il prossimo parte da zero.
void lascia_vista() {
    Stato& s = stato();
    if (s.controllore) s.controllore->Close();
    s.vista.azzera();
    s.controllore.azzera();
    s.pronta = false;
    s.pagina_caricata = false;
    s.navigazione_iniziale = false;
    s.guasto_creazione = S_OK;
    s.azione_guasta.clear();
    s.guasto_ritentabile = false;
}

}  // namespace

// ------------------------------------------------------------------------------------
// Il contratto
// ------------------------------------------------------------------------------------

Motore motore() {
    return caricamento().motore;
}

void crea(const Opzioni& opzioni) {
    const Caricamento& c = caricamento();
    if (!c.motore.caricato)
        throw ErroreValore("lo strato della finestra non si carica: " + c.motore.guasto);
    if (c.crea_ambiente == nullptr)
        throw ErroreValore("manca il runtime WebView2, che disegna la finestra");
    Stato& s = stato();
    if (s.filo != 0) throw ErroreValore("la finestra è già stata creata");
    s.filo = GetCurrentThreadId();
    s.opzioni = opzioni;
    s.sfondo = leggi_colore(opzioni.sfondo, s.sfondo);
    s.guasto_creazione = S_OK;

    const HRESULT hr_com =
        CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    if (FAILED(hr_com)) lancia_hresult(hr_com, "COM non parte sul filo della finestra");
    schermo::dpi_per_schermo();
    // La cartella dei dati prima della finestra: se non si crea, nessuna finestra appare.
    const std::wstring dati = cartella_dati(opzioni).wstring();

    HINSTANCE istanza = GetModuleHandleW(nullptr);
    s.pennello = CreateSolidBrush(s.sfondo);
    WNDCLASSEXW classe{};
    classe.cbSize = sizeof classe;
    classe.lpfnWndProc = procedura;
    classe.hInstance = istanza;
    classe.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    classe.hIcon = LoadIconW(istanza, MAKEINTRESOURCEW(1));
    classe.hbrBackground = s.pennello;
    classe.lpszClassName = CLASSE;
    if (RegisterClassExW(&classe) == 0)
        throw sistema::ErroreSistema(sistema::ultimo_errore(),
                                     "non riesco a registrare la classe della finestra: " +
                                         sistema::testo_errore(sistema::ultimo_errore()));

    // La finestra nasce nascosta, si misura con i DPI del suo schermo e solo allora si
    // mostra, al centro.
    const DWORD stile = WS_OVERLAPPEDWINDOW;
    const std::wstring titolo = sistema::utf16::da_utf8(opzioni.titolo);
    const geometria::Rettangolo area = schermo::area_sotto_il_cursore();
    s.hwnd =
        CreateWindowExW(0, CLASSE, titolo.c_str(), stile, area.sinistra, area.alto,
                        opzioni.larghezza, opzioni.altezza, nullptr, nullptr, istanza, nullptr);
    if (s.hwnd == nullptr) {
        const auto codice = sistema::ultimo_errore();
        throw sistema::ErroreSistema(
            codice, "non riesco a creare la finestra: " + sistema::testo_errore(codice));
    }
    s.aperta.store(s.hwnd);
    const geometria::Rettangolo posto =
        schermo::posto_iniziale(s.hwnd, stile, area, opzioni.larghezza, opzioni.altezza);
    SetWindowPos(s.hwnd, nullptr, posto.sinistra, posto.alto, posto.larghezza(), posto.altezza(),
                 SWP_NOZORDER | SWP_NOACTIVATE);
    ShowWindow(s.hwnd, SW_SHOWNORMAL);
    UpdateWindow(s.hwnd);
    // L'attesa della pagina conta da ora: comprende la partenza del runtime, che può
    // anche non rispondere mai.
    if (opzioni.attesa_pagina.count() > 0) {
        const auto ms = std::min<std::chrono::milliseconds::rep>(opzioni.attesa_pagina.count(),
                                                                 USER_TIMER_MAXIMUM);
        SetTimer(s.hwnd, TIMER_PAGINA, static_cast<UINT>(ms), nullptr);
    }

    // L'ambiente e il controllore arrivano con i messaggi. Quando uno dei due non si crea,
    // si lascia tutto e si riprova una volta con un ambiente nuovo (un aggiornamento del
    // runtime in corso, un processo del runtime appena uscito), tranne nel caso
    // documentato in cui riprovare non serve.
    std::string primo_guasto;
    for (int tentativo = 1;; ++tentativo) {
        if (!prepara_vista(c.crea_ambiente, dati)) return;  // la persona ha chiuso
        if (SUCCEEDED(s.guasto_creazione) || s.hwnd == nullptr) break;
        if (tentativo == 2 || !s.guasto_ritentabile ||
            s.guasto_creazione == HRESULT_FROM_WIN32(ERROR_INVALID_STATE))
            break;
        primo_guasto = s.azione_guasta + ": " + testo_hresult(s.guasto_creazione);
        lascia_vista();
    }
    if (FAILED(s.guasto_creazione)) {
        const HRESULT guasto = s.guasto_creazione;
        std::string azione = s.azione_guasta;
        if (!primo_guasto.empty())
            azione = "al secondo tentativo (il primo: " + primo_guasto + "), " + azione;
        lascia_vista();
        if (s.hwnd) DestroyWindow(s.hwnd);
        // Il WM_QUIT che la distruzione ha lasciato non serve: nessun ciclo girerà.
        MSG m;
        PeekMessageW(&m, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE);
        lancia_hresult(guasto, azione);
    }
}

void esegui_ciclo() {
    Stato& s = stato();
    MSG m;
    // Una finestra chiusa durante la preparazione (o mai creata) non ha un ciclo da girare:
    // si toglie il suo WM_QUIT e si aspettano solo le chiamate del ponte.
    const bool da_girare = aperta();
    if (!da_girare) PeekMessageW(&m, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE);
    while (da_girare) {
        const BOOL r = GetMessageW(&m, nullptr, 0, 0);
        if (r == 0 || r == -1) break;
        TranslateMessage(&m);
        DispatchMessageW(&m);
    }
    // Le chiamate del ponte ancora in corso finiscono prima che il programma prosegua
    // (un'azione che scrive i file del gioco non si tronca).
    std::unique_lock<std::mutex> c(s.serratura_chiamate);
    s.fine_chiamata.wait(c, [&] { return s.chiamate == 0; });
}

bool aperta() {
    return stato().aperta.load() != nullptr;
}

bool pagina_mai_arrivata() {
    return stato().pagina_mancata;
}

bool esegui_script(const std::string& script) {
    Stato& s = stato();
    try {
        HWND h = nullptr;
        {
            std::lock_guard<std::mutex> c(s.serratura);
            h = s.aperta.load();
            if (h == nullptr) return false;
            s.copioni.push_back(script);
        }
        return PostMessageW(h, MSG_LAVORO, 0, 0) != 0;
    } catch (...) {
        return false;
    }
}

std::vector<std::string> scegli_cartella(const std::string& titolo) {
    Stato& s = stato();
    if (GetCurrentThreadId() == s.filo)
        throw ErroreValore("scegli_cartella non si chiama dal filo della finestra");
    auto r = std::make_shared<RichiestaCartella>();
    r->titolo = sistema::utf16::da_utf8(titolo);
    auto futuro = r->esito.get_future();
    HWND h = nullptr;
    {
        std::lock_guard<std::mutex> c(s.serratura);
        h = s.aperta.load();
        if (h == nullptr)
            throw sistema::ErroreSistema(std::make_error_code(std::errc::operation_canceled),
                                         "nessuna finestra aperta per il dialogo della cartella");
        s.cartelle.push_back(r);
    }
    if (!PostMessageW(h, MSG_LAVORO, 0, 0)) {
        const auto codice = sistema::ultimo_errore();
        bool tolta = false;
        {
            std::lock_guard<std::mutex> c(s.serratura);
            for (auto i = s.cartelle.begin(); i != s.cartelle.end(); ++i)
                if (*i == r) {
                    s.cartelle.erase(i);
                    tolta = true;
                    break;
                }
        }
        // Se non è più in coda, la finestra l'ha presa (o chiudendosi l'ha fatta fallire):
        // la risposta arriva comunque.
        if (tolta)
            throw sistema::ErroreSistema(codice,
                                         "non riesco a chiedere il dialogo della cartella: " +
                                             sistema::testo_errore(codice));
    }
    return futuro.get();
}

void chiudi() {
    if (HWND h = stato().aperta.load()) PostMessageW(h, WM_CLOSE, 0, 0);
}

int casella_messaggio(const std::string& testo, const std::string& titolo, unsigned stile) {
    try {
        const std::wstring t = sistema::utf16::da_utf8(testo);
        const std::wstring ti = sistema::utf16::da_utf8(titolo);
        return MessageBoxW(nullptr, t.c_str(), ti.c_str(), stile);
    } catch (...) {
        return RISPOSTA_NESSUNA;
    }
}

}  // namespace finestra
