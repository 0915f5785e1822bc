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
// Il ponte (ponte.h, comune alle due piattaforme): un copione iniettato all'inizio di ogni
// documento definisce window.<nome_ponte>; ogni chiamata diventa un messaggio di testo
// della pagina (chrome.webview.postMessage); il programma la esegue su un filo proprio e
// risponde eseguendo nella pagina un copione che risolve o rifiuta la sua Promise. Quando la
// finestra si chiude, esegui_ciclo() aspetta che le chiamate del ponte ancora in corso finiscano
// (un'installazione non si tronca a metà).
#include <objbase.h>
#include <shobjidl.h>
#include <windows.h>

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
#include "piattaforma/finestra/classe_win32.h"
#include "piattaforma/finestra/com_win32.h"
#include "piattaforma/finestra/finestra.h"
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

// Il dialogo della cartella (dialogo_cartella_win32.cpp), sul filo della finestra.
std::vector<std::string> dialogo_cartella(HWND genitore, const std::wstring& titolo);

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
// Lo stato della finestra
// ------------------------------------------------------------------------------------

constexpr UINT MSG_LAVORO = WM_APP + 1;  // c'è lavoro nelle code
constexpr const wchar_t* CLASSE = CLASSE_FINESTRA;

// Una scelta di cartella chiesta da un altro filo.
struct RichiestaCartella {
    std::wstring titolo;
    std::promise<std::vector<std::string>> esito;
};

struct Stato {
    // Toccati solo dal filo della finestra.
    Opzioni opzioni;
    HWND hwnd = nullptr;
    HBRUSH pennello = nullptr;
    COLORREF sfondo = RGB(0x0d, 0x09, 0x17);
    Rif<wv::ICoreWebView2Controller> controllore;
    Rif<wv::ICoreWebView2> vista;
    bool pronta = false;                // la vista web c'è e la pagina è affidata
    bool navigazione_iniziale = false;  // la navigazione di NavigateToString è attesa
    // La prima navigazione (la pagina) è compiuta: da qui i copioni raggiungono la
    // pagina e non un documento vuoto che sta per essere sostituito.
    bool pagina_caricata = false;
    HRESULT guasto_creazione = S_OK;
    std::string azione_guasta;
    // Il guasto è nel creare l'ambiente o il controllore: un secondo tentativo con un
    // ambiente nuovo può riuscire.
    bool guasto_ritentabile = false;
    DWORD filo = 0;

    // Condivisi fra i fili.
    std::mutex serratura;
    std::atomic<HWND> aperta{nullptr};
    std::deque<std::string> copioni;
    std::deque<std::shared_ptr<RichiestaCartella>> cartelle;
    // Le chiamate del ponte in corso.
    std::mutex serratura_chiamate;
    std::condition_variable fine_chiamata;
    int chiamate = 0;
};

Stato& stato() {
    static auto* s = new Stato;
    return *s;
}

COLORREF leggi_colore(const std::string& testo, COLORREF predefinito) {
    if (testo.size() != 7 || testo[0] != '#') return predefinito;
    unsigned valore = 0;
    const auto r = std::from_chars(testo.data() + 1, testo.data() + 7, valore, 16);
    if (r.ec != std::errc() || r.ptr != testo.data() + 7) return predefinito;
    return RGB((valore >> 16) & 0xff, (valore >> 8) & 0xff, valore & 0xff);
}

// Sul filo della finestra: esegue i copioni in coda, nell'ordine in cui sono arrivati,
// quando la pagina è caricata; prima restano in coda.
void esegui_copioni_in_coda() {
    Stato& s = stato();
    if (!s.pronta || !s.pagina_caricata || !s.vista) return;
    std::deque<std::string> da_fare;
    {
        std::lock_guard<std::mutex> c(s.serratura);
        da_fare.swap(s.copioni);
    }
    for (const std::string& copione : da_fare) {
        const std::wstring w = sistema::utf16::da_utf8(copione);
        con_gestore<wv::ICoreWebView2ExecuteScriptCompletedHandler, HRESULT(HRESULT, LPCWSTR)>(
            wv::IID_CopioneEseguito, [](HRESULT, LPCWSTR) { return S_OK; },
            [&](auto* g) { return s.vista->ExecuteScript(w.c_str(), g); });
    }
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

// ------------------------------------------------------------------------------------
// Il ponte
// ------------------------------------------------------------------------------------

// Su un filo proprio: esegue la chiamata che la pagina ha mandato e affida la risposta
// alla finestra.
void esegui_chiamata(std::string messaggio) {
    Stato& s = stato();
    const Opzioni& o = s.opzioni;  // non cambia finché la finestra vive
    std::string copione;
    try {
        copione = rispondi(messaggio, o.operazioni, o.ponte);
    } catch (...) {
        // rispondi() trasforma ogni guasto del ponte in un rifiuto; qui resta solo la
        // memoria che manca, e allora la Promise resta sospesa.
    }
    if (!copione.empty()) esegui_script(copione);
    {
        std::lock_guard<std::mutex> c(s.serratura_chiamate);
        --s.chiamate;
    }
    s.fine_chiamata.notify_all();
}

// Sul filo della finestra: un messaggio della pagina. Il copione del ponte manda solo
// testi; altro non è una chiamata.
HRESULT messaggio_ricevuto(wv::ICoreWebView2WebMessageReceivedEventArgs* args) {
    Stato& s = stato();
    TestoCom testo;
    if (FAILED(args->TryGetWebMessageAsString(&testo.p)) || testo.p == nullptr) return S_OK;
    std::string messaggio = testo.utf8();
    {
        std::lock_guard<std::mutex> c(s.serratura_chiamate);
        ++s.chiamate;
    }
    try {
        std::thread(esegui_chiamata, std::move(messaggio)).detach();
    } catch (...) {
        // Nessun filo per la chiamata: la Promise riceve il rifiuto da qui.
        {
            std::lock_guard<std::mutex> c(s.serratura_chiamate);
            --s.chiamate;
        }
        try {
            const Chiamata ch = leggi_chiamata(testo.utf8(), s.opzioni.operazioni);
            esegui_script(
                copione_risposta(ch.id, false, "non riesco ad avviare la chiamata del ponte"));
        } catch (...) {
        }
    }
    return S_OK;
}

void consegna_esterno(const std::string& indirizzo) {
    const Opzioni& o = stato().opzioni;
    if (!o.apri_esterno) return;
    try {
        o.apri_esterno(indirizzo);
    } catch (...) {
        // consegnare un indirizzo non deve mai fermare la finestra
    }
}

// Sul filo della finestra: la vista web resta sulla pagina che ha ricevuto.
HRESULT navigazione_inizia(wv::ICoreWebView2NavigationStartingEventArgs* args) {
    Stato& s = stato();
    TestoCom uri;
    args->get_Uri(&uri.p);
    BOOL della_persona = FALSE;
    args->get_IsUserInitiated(&della_persona);
    Navigazione n;
    n.tipo = TipoNavigazione::navigazione;
    n.indirizzo = uri.utf8();
    n.cliccata = della_persona != FALSE;
    // La pagina data con NavigateToString arriva qui una volta sola, come about:blank o
    // come indirizzo data: secondo la versione del runtime.
    n.iniziale = s.navigazione_iniziale &&
                 (n.indirizzo == "about:blank" || n.indirizzo.rfind("data:", 0) == 0);
    const Verdetto v = decidi_navigazione(n);
    if (v == Verdetto::permetti) {
        if (n.iniziale) s.navigazione_iniziale = false;
        return S_OK;
    }
    args->put_Cancel(TRUE);
    if (v == Verdetto::rifiuta_e_apri) consegna_esterno(n.indirizzo);
    return S_OK;
}

// Sul filo della finestra: nessuna finestra nuova. Gestita senza darle una vista,
// window.open dà null.
HRESULT finestra_nuova(wv::ICoreWebView2NewWindowRequestedEventArgs* args) {
    args->put_Handled(TRUE);
    TestoCom uri;
    args->get_Uri(&uri.p);
    BOOL della_persona = FALSE;
    args->get_IsUserInitiated(&della_persona);
    Navigazione n;
    n.tipo = TipoNavigazione::finestra_nuova;
    n.indirizzo = uri.utf8();
    n.cliccata = della_persona != FALSE;
    if (decidi_navigazione(n) == Verdetto::rifiuta_e_apri) consegna_esterno(n.indirizzo);
    return S_OK;
}

// La vista web riempie l'interno della finestra.
void adatta_vista() {
    Stato& s = stato();
    if (!s.controllore || !s.hwnd) return;
    RECT r{};
    GetClientRect(s.hwnd, &r);
    s.controllore->put_Bounds(r);
}

// Sul filo della finestra: la prima navigazione compiuta è la pagina; i copioni in coda
// partono ora. Le navigazioni seguenti sono tutte annullate e non cambiano nulla.
HRESULT navigazione_compiuta() {
    Stato& s = stato();
    if (s.pagina_caricata) return S_OK;
    s.pagina_caricata = true;
    esegui_copioni_in_coda();
    return S_OK;
}

// Un guasto della preparazione; `ritentabile` quando è nel creare l'ambiente o il
// controllore.
void segna_guasto(HRESULT hr, const char* azione, bool ritentabile = false) {
    Stato& s = stato();
    s.guasto_creazione = hr;
    s.azione_guasta = azione;
    s.guasto_ritentabile = ritentabile;
}

// Sul filo della finestra: il controllore è pronto; si prepara la vista e le si affida
// la pagina.
HRESULT controllore_creato(HRESULT esito, wv::ICoreWebView2Controller* controllore) {
    Stato& s = stato();
    if (FAILED(esito) || controllore == nullptr) {
        segna_guasto(FAILED(esito) ? esito : E_POINTER, "non riesco a creare la vista web", true);
        return S_OK;
    }
    if (!s.hwnd) {
        controllore->Close();  // la finestra si è chiusa nel frattempo
        return S_OK;
    }
    s.controllore.prendi(controllore);
    auto guasto = [&](HRESULT hr, const char* azione) {
        segna_guasto(hr, azione);
        return S_OK;
    };
    HRESULT hr = controllore->get_CoreWebView2(s.vista.indirizzo());
    if (FAILED(hr)) return guasto(hr, "la vista web non risponde");

    // Lo sfondo della vista è quello della finestra, finché la pagina non disegna.
    Rif<wv::ICoreWebView2Controller2> c2;
    if (SUCCEEDED(controllore->QueryInterface(wv::IID_Controllore2,
                                              reinterpret_cast<void**>(c2.indirizzo()))))
        c2->put_DefaultBackgroundColor(
            wv::Colore{255, GetRValue(s.sfondo), GetGValue(s.sfondo), GetBValue(s.sfondo)});

    Rif<wv::ICoreWebView2Settings> impostazioni;
    hr = s.vista->get_Settings(impostazioni.indirizzo());
    if (FAILED(hr)) return guasto(hr, "non riesco a leggere le impostazioni della vista web");
    const BOOL sviluppo = s.opzioni.strumenti_sviluppo ? TRUE : FALSE;
    impostazioni->put_IsWebMessageEnabled(TRUE);
    impostazioni->put_IsStatusBarEnabled(FALSE);
    impostazioni->put_AreHostObjectsAllowed(FALSE);
    impostazioni->put_IsZoomControlEnabled(FALSE);
    hr = impostazioni->put_AreDevToolsEnabled(sviluppo);
    if (FAILED(hr)) return guasto(hr, "non riesco a spegnere gli strumenti di sviluppo");
    hr = impostazioni->put_AreDefaultContextMenusEnabled(sviluppo);
    if (FAILED(hr)) return guasto(hr, "non riesco a spegnere il menu contestuale");

    wv::GettoneEvento gettone{};
    hr = con_gestore<wv::ICoreWebView2NavigationStartingEventHandler,
                     HRESULT(wv::ICoreWebView2*, wv::ICoreWebView2NavigationStartingEventArgs*)>(
        wv::IID_NavigazioneInizia,
        [](wv::ICoreWebView2*, wv::ICoreWebView2NavigationStartingEventArgs* a) {
            return navigazione_inizia(a);
        },
        [&](auto* g) { return s.vista->add_NavigationStarting(g, &gettone); });
    if (FAILED(hr)) return guasto(hr, "non riesco a sorvegliare le navigazioni");
    hr = con_gestore<wv::ICoreWebView2NewWindowRequestedEventHandler,
                     HRESULT(wv::ICoreWebView2*, wv::ICoreWebView2NewWindowRequestedEventArgs*)>(
        wv::IID_FinestraNuova,
        [](wv::ICoreWebView2*, wv::ICoreWebView2NewWindowRequestedEventArgs* a) {
            return finestra_nuova(a);
        },
        [&](auto* g) { return s.vista->add_NewWindowRequested(g, &gettone); });
    if (FAILED(hr)) return guasto(hr, "non riesco a rifiutare le finestre nuove");
    hr = con_gestore<wv::ICoreWebView2WebMessageReceivedEventHandler,
                     HRESULT(wv::ICoreWebView2*, wv::ICoreWebView2WebMessageReceivedEventArgs*)>(
        wv::IID_MessaggioRicevuto,
        [](wv::ICoreWebView2*, wv::ICoreWebView2WebMessageReceivedEventArgs* a) {
            return messaggio_ricevuto(a);
        },
        [&](auto* g) { return s.vista->add_WebMessageReceived(g, &gettone); });
    if (FAILED(hr)) return guasto(hr, "non riesco a ricevere i messaggi della pagina");
    hr = con_gestore<wv::ICoreWebView2NavigationCompletedEventHandler,
                     HRESULT(wv::ICoreWebView2*, wv::ICoreWebView2NavigationCompletedEventArgs*)>(
        wv::IID_NavigazioneCompiuta,
        [](wv::ICoreWebView2*, wv::ICoreWebView2NavigationCompletedEventArgs*) {
            return navigazione_compiuta();
        },
        [&](auto* g) { return s.vista->add_NavigationCompleted(g, &gettone); });
    if (FAILED(hr)) return guasto(hr, "non riesco a sapere quando la pagina è caricata");

    adatta_vista();
    controllore->put_IsVisible(TRUE);

    // Il ponte prima della pagina: la pagina si affida solo quando il copione è registrato.
    const std::wstring copione = sistema::utf16::da_utf8(copione_ponte(
        s.opzioni.nome_ponte, s.opzioni.operazioni, "window.chrome.webview.postMessage(m)"));
    hr = con_gestore<wv::ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler,
                     HRESULT(HRESULT, LPCWSTR)>(
        wv::IID_CopioneAggiunto,
        [](HRESULT esito_copione, LPCWSTR) {
            Stato& st = stato();
            if (FAILED(esito_copione)) {
                segna_guasto(esito_copione, "non riesco a preparare il ponte della pagina");
                return S_OK;
            }
            if (!st.vista) return S_OK;  // la finestra si è chiusa nel frattempo
            st.navigazione_iniziale = true;
            const std::wstring html = sistema::utf16::da_utf8(st.opzioni.html);
            const HRESULT h = st.vista->NavigateToString(html.c_str());
            if (FAILED(h)) {
                st.navigazione_iniziale = false;
                segna_guasto(h, "la vista web rifiuta la pagina");
                return S_OK;
            }
            st.pronta = true;
            if (st.controllore) st.controllore->MoveFocus(wv::FUOCO_PROGRAMMATICO);
            esegui_copioni_in_coda();  // solo se la pagina è già caricata
            return S_OK;
        },
        [&](auto* g) { return s.vista->AddScriptToExecuteOnDocumentCreated(copione.c_str(), g); });
    if (FAILED(hr)) return guasto(hr, "non riesco a preparare il ponte della pagina");
    return S_OK;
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
