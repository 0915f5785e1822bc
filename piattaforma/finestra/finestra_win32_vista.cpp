// La vista web della finestra su Windows: la preparazione del controllore (impostazioni,
// gestori degli eventi, copione del ponte, la pagina), le chiamate del ponte, le
// navigazioni rifiutate e la fine del caricamento. Tutto sul filo della finestra, tranne
// le chiamate del ponte, che girano ciascuna su un filo proprio.
#include <objbase.h>
#include <windows.h>

#include <exception>
#include <string>
#include <thread>
#include <utility>

#include "piattaforma/finestra/finestra_win32_stato.h"
#include "piattaforma/finestra/ponte.h"
#include "piattaforma/sistema/utf16_win32.h"

namespace finestra::win32 {
namespace {

using com::con_gestore;
using com::TestoCom;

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

// Sul filo della finestra: la prima navigazione compiuta è la pagina; i copioni in coda
// partono ora. Le navigazioni seguenti sono tutte annullate e non cambiano nulla. Una
// pagina che il runtime non è riuscito a caricare non conta: la finestra resta vuota e
// l'attesa della pagina, se c'è, la chiude.
HRESULT navigazione_compiuta(wv::ICoreWebView2NavigationCompletedEventArgs* args) {
    Stato& s = stato();
    if (s.pagina_caricata) return S_OK;
    BOOL riuscita = TRUE;
    if (args && FAILED(args->get_IsSuccess(&riuscita))) riuscita = TRUE;
    if (!riuscita) return S_OK;
    s.pagina_caricata = true;
    if (s.hwnd) KillTimer(s.hwnd, TIMER_PAGINA);
    esegui_copioni_in_coda();
    return S_OK;
}

}  // namespace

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

// La vista web riempie l'interno della finestra.
void adatta_vista() {
    Stato& s = stato();
    if (!s.controllore || !s.hwnd) return;
    RECT r{};
    GetClientRect(s.hwnd, &r);
    s.controllore->put_Bounds(r);
}

// Un guasto della preparazione; `ritentabile` quando è nel creare l'ambiente o il
// controllore.
void segna_guasto(HRESULT hr, const char* azione, bool ritentabile) {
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
        [](wv::ICoreWebView2*, wv::ICoreWebView2NavigationCompletedEventArgs* a) {
            return navigazione_compiuta(a);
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

}  // namespace finestra::win32
