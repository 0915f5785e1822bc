// La finestra su Linux: GTK 3 e WebKitGTK 4.1, caricati con dlopen alla prima chiamata di
// motore(). Il programma non si collega a queste librerie, così le sue modalità senza
// finestra partono anche su una macchina che non le ha. Le poche funzioni che usiamo sono
// dichiarate qui, con le firme della loro interfaccia C pubblica; gli oggetti di GTK e di
// WebKit restano puntatori opachi.
#include <dlfcn.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "piattaforma/base/errore.h"
#include "piattaforma/finestra/finestra.h"
#include "piattaforma/finestra/ponte.h"
#include "piattaforma/sistema/errore_sistema.h"

namespace finestra {
namespace {

// ---------------------------------------------------------------------------
// L'interfaccia C di GLib, GTK, WebKitGTK e JavaScriptCore che usiamo.

using gboolean = int;
using Callback = void (*)();
struct RGBA {
    double rosso, verde, blu, alfa;
};
struct ListaS {
    void* dato;
    ListaS* seguente;
};

// I valori delle enumerazioni di GTK e WebKit che passiamo o riceviamo.
constexpr int FINESTRA_PRINCIPALE = 0;           // GTK_WINDOW_TOPLEVEL
constexpr int POSIZIONE_CENTRO = 1;              // GTK_WIN_POS_CENTER
constexpr int SCELTA_CARTELLA = 2;               // GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
constexpr int DIALOGO_MODALE = 1;                // GTK_DIALOG_MODAL
constexpr int RISPOSTA_GTK_ACCETTA = -3;         // GTK_RESPONSE_ACCEPT
constexpr int RISPOSTA_GTK_ANNULLA = -6;         // GTK_RESPONSE_CANCEL
constexpr int RISPOSTA_GTK_OK = -5;              // GTK_RESPONSE_OK
constexpr int RISPOSTA_GTK_SI = -8;              // GTK_RESPONSE_YES
constexpr int RISPOSTA_GTK_NO = -9;              // GTK_RESPONSE_NO
constexpr int RISPOSTA_GTK_CHIUSA = -4;          // GTK_RESPONSE_DELETE_EVENT
constexpr int SOLO_CORNICE_PRINCIPALE = 1;       // WEBKIT_USER_CONTENT_INJECT_TOP_FRAME
constexpr int INIZIO_DOCUMENTO = 0;              // WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START
constexpr int DECISIONE_NAVIGAZIONE = 0;         // WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION
constexpr int DECISIONE_FINESTRA_NUOVA = 1;      // WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION
constexpr int NAVIGAZIONE_COLLEGAMENTO = 0;      // WEBKIT_NAVIGATION_TYPE_LINK_CLICKED
constexpr int CARICAMENTO_AFFIDATO = 2;          // WEBKIT_LOAD_COMMITTED
constexpr int SORGENTE_RIMUOVI = 0;              // G_SOURCE_REMOVE

struct Funzioni {
    // GLib e GObject
    unsigned (*g_idle_add)(int (*)(void*), void*);
    void (*g_free)(void*);
    void (*g_slist_free)(ListaS*);
    unsigned long (*g_signal_connect_data)(void*, const char*, Callback, void*, void*, int);
    // GTK e GDK
    gboolean (*gtk_init_check)(int*, char***);
    void* (*gtk_window_new)(int);
    void (*gtk_window_set_title)(void*, const char*);
    void (*gtk_window_set_default_size)(void*, int, int);
    void (*gtk_window_set_position)(void*, int);
    void (*gtk_window_set_keep_above)(void*, gboolean);
    void (*gtk_container_add)(void*, void*);
    void (*gtk_widget_show_all)(void*);
    void (*gtk_widget_grab_focus)(void*);
    void (*gtk_widget_destroy)(void*);
    void (*gtk_main)();
    void (*gtk_main_quit)();
    gboolean (*gtk_events_pending)();
    gboolean (*gtk_main_iteration)();
    void* (*gtk_file_chooser_dialog_new)(const char*, void*, int, const char*, ...);
    ListaS* (*gtk_file_chooser_get_filenames)(void*);
    int (*gtk_dialog_run)(void*);
    void* (*gtk_message_dialog_new)(void*, int, int, int, const char*, ...);
    gboolean (*gdk_rgba_parse)(RGBA*, const char*);
    // WebKitGTK e JavaScriptCore
    void* (*webkit_user_content_manager_new)();
    gboolean (*webkit_user_content_manager_register_script_message_handler)(void*, const char*);
    void (*webkit_user_content_manager_add_script)(void*, void*);
    void* (*webkit_user_script_new)(const char*, int, int, const char* const*, const char* const*);
    void (*webkit_user_script_unref)(void*);
    void* (*webkit_web_view_new_with_user_content_manager)(void*);
    void (*webkit_web_view_load_html)(void*, const char*, const char*);
    void (*webkit_web_view_run_javascript)(void*, const char*, void*, void*, void*);
    void (*webkit_web_view_set_background_color)(void*, const RGBA*);
    void* (*webkit_web_view_get_settings)(void*);
    void (*webkit_settings_set_enable_developer_extras)(void*, gboolean);
    void* (*webkit_javascript_result_get_js_value)(void*);
    char* (*jsc_value_to_string)(void*);
    void* (*webkit_navigation_policy_decision_get_navigation_action)(void*);
    void* (*webkit_navigation_action_get_request)(void*);
    int (*webkit_navigation_action_get_navigation_type)(void*);
    const char* (*webkit_uri_request_get_uri)(void*);
    void (*webkit_policy_decision_use)(void*);
    void (*webkit_policy_decision_ignore)(void*);
};

Funzioni F{};

// Le librerie che lo strato carica. WebKitGTK porta con sé GTK, GLib, GObject e
// JavaScriptCore: i simboli si cercano fra la libreria e le sue dipendenze.
constexpr const char* LIBRERIA_GTK = "libgtk-3.so.0";
constexpr const char* LIBRERIA_WEBKIT = "libwebkit2gtk-4.1.so.0";

// Il testo dell'ultimo guasto di dlopen/dlsym, o un testo generico.
std::string ultimo_dlerror() {
    const char* e = dlerror();
    return e ? std::string(e) : std::string("motivo sconosciuto");
}

template <typename T>
void cerca(void* libreria, T& destinazione, const char* nome) {
    dlerror();
    void* p = dlsym(libreria, nome);
    if (!p) throw ErroreValore(std::string("manca la funzione ") + nome + " (" + ultimo_dlerror() + ")");
    destinazione = reinterpret_cast<T>(p);
}

void carica_funzioni() {
    // RTLD_GLOBAL: GTK carica a sua volta moduli che cercano i simboli delle librerie già
    // caricate.
    void* gtk = dlopen(LIBRERIA_GTK, RTLD_NOW | RTLD_GLOBAL);
    if (!gtk) throw ErroreValore(ultimo_dlerror());
    void* wk = dlopen(LIBRERIA_WEBKIT, RTLD_NOW | RTLD_GLOBAL);
    if (!wk) throw ErroreValore(ultimo_dlerror());
#define CERCA(nome) cerca(wk, F.nome, #nome)
    CERCA(g_idle_add);
    CERCA(g_free);
    CERCA(g_slist_free);
    CERCA(g_signal_connect_data);
    CERCA(gtk_init_check);
    CERCA(gtk_window_new);
    CERCA(gtk_window_set_title);
    CERCA(gtk_window_set_default_size);
    CERCA(gtk_window_set_position);
    CERCA(gtk_window_set_keep_above);
    CERCA(gtk_container_add);
    CERCA(gtk_widget_show_all);
    CERCA(gtk_widget_grab_focus);
    CERCA(gtk_widget_destroy);
    CERCA(gtk_main);
    CERCA(gtk_main_quit);
    CERCA(gtk_events_pending);
    CERCA(gtk_main_iteration);
    CERCA(gtk_file_chooser_dialog_new);
    CERCA(gtk_file_chooser_get_filenames);
    CERCA(gtk_dialog_run);
    CERCA(gtk_message_dialog_new);
    CERCA(gdk_rgba_parse);
    CERCA(webkit_user_content_manager_new);
    CERCA(webkit_user_content_manager_register_script_message_handler);
    CERCA(webkit_user_content_manager_add_script);
    CERCA(webkit_user_script_new);
    CERCA(webkit_user_script_unref);
    CERCA(webkit_web_view_new_with_user_content_manager);
    CERCA(webkit_web_view_load_html);
    CERCA(webkit_web_view_run_javascript);
    CERCA(webkit_web_view_set_background_color);
    CERCA(webkit_web_view_get_settings);
    CERCA(webkit_settings_set_enable_developer_extras);
    CERCA(webkit_javascript_result_get_js_value);
    CERCA(jsc_value_to_string);
    CERCA(webkit_navigation_policy_decision_get_navigation_action);
    CERCA(webkit_navigation_action_get_request);
    CERCA(webkit_navigation_action_get_navigation_type);
    CERCA(webkit_uri_request_get_uri);
    CERCA(webkit_policy_decision_use);
    CERCA(webkit_policy_decision_ignore);
#undef CERCA
}

template <typename Funzione>
void collega(void* oggetto, const char* segnale, Funzione f, void* dato = nullptr) {
    F.g_signal_connect_data(oggetto, segnale, reinterpret_cast<Callback>(f), dato, nullptr, 0);
}

// ---------------------------------------------------------------------------
// Lo stato della finestra, unico per il processo.

// Il canale con cui il copione del ponte manda i messaggi: il gestore dei messaggi
// registrato con questo nome.
constexpr const char* CANALE = "marvolen_ponte";

struct Stato {
    // Solo sul filo della finestra.
    void* finestra = nullptr;
    void* vista = nullptr;
    bool iniziale_avvenuto = false;
    Opzioni opzioni;

    // Da qualunque filo.
    std::atomic<bool> aperta{false};
    std::atomic<bool> creata{false};
    std::mutex serratura;
    std::condition_variable segnale;
    bool ciclo_finito = false;
    // Il filo della finestra: un dialogo chiesto da lì aspetterebbe sé stesso.
    std::thread::id filo_finestra;
};

Stato& stato() {
    // Mai distrutto: i fili delle chiamate del ponte possono ancora usarlo mentre il
    // processo finisce.
    static auto* s = new Stato;
    return *s;
}

// Affida un lavoro al filo della finestra (g_idle_add si può chiamare da ogni filo).
void sul_filo_finestra(std::function<void()> lavoro) {
    auto* l = new std::function<void()>(std::move(lavoro));
    F.g_idle_add(
        [](void* dato) -> int {
            std::unique_ptr<std::function<void()>> da_fare(static_cast<std::function<void()>*>(dato));
            try {
                (*da_fare)();
            } catch (...) {
            }
            return SORGENTE_RIMUOVI;
        },
        l);
}

void esegui_nella_vista(const std::string& copione) {
    auto& s = stato();
    if (s.vista) F.webkit_web_view_run_javascript(s.vista, copione.c_str(), nullptr, nullptr, nullptr);
}

// ---------------------------------------------------------------------------
// I segnali della vista web.

void su_messaggio(void*, void* risultato, void*) {
    auto& s = stato();
    char* testo = F.jsc_value_to_string(F.webkit_javascript_result_get_js_value(risultato));
    if (!testo) return;
    std::string messaggio(testo);
    F.g_free(testo);
    try {
        // Ogni chiamata su un filo suo: la finestra non aspetta mai il programma.
        std::thread([messaggio] {
            const auto& o = stato().opzioni;
            const std::string copione = rispondi(messaggio, o.operazioni, o.ponte);
            if (!copione.empty()) esegui_script(copione);
        }).detach();
    } catch (...) {
        try {
            const auto c = leggi_chiamata(messaggio, s.opzioni.operazioni);
            esegui_nella_vista(copione_risposta(c.id, false, "il programma non riesce ad avviare la chiamata"));
        } catch (...) {
        }
    }
}

gboolean su_decisione(void*, void* decisione, int tipo, void*) {
    auto& s = stato();
    Navigazione n;
    n.tipo = tipo == DECISIONE_NAVIGAZIONE      ? TipoNavigazione::navigazione
             : tipo == DECISIONE_FINESTRA_NUOVA ? TipoNavigazione::finestra_nuova
                                                : TipoNavigazione::risposta;
    if (n.tipo != TipoNavigazione::risposta) {
        void* azione = F.webkit_navigation_policy_decision_get_navigation_action(decisione);
        if (azione) {
            const char* indirizzo = F.webkit_uri_request_get_uri(F.webkit_navigation_action_get_request(azione));
            n.indirizzo = indirizzo ? indirizzo : "";
            // Solo l'attivazione di un collegamento conta come clic: WebKit segna come gesto
            // della persona anche i copioni che il programma fa girare nella pagina (le
            // risposte del ponte), e con loro tutto ciò che ne segue.
            n.cliccata = F.webkit_navigation_action_get_navigation_type(azione) == NAVIGAZIONE_COLLEGAMENTO;
        }
        // La pagina data come testo si carica come about:blank, una volta sola.
        n.iniziale = n.tipo == TipoNavigazione::navigazione && !s.iniziale_avvenuto &&
                     n.indirizzo == "about:blank";
    }
    const Verdetto v = decidi_navigazione(n);
    if (v == Verdetto::permetti) {
        F.webkit_policy_decision_use(decisione);
        return 1;
    }
    F.webkit_policy_decision_ignore(decisione);
    if (v == Verdetto::rifiuta_e_apri && s.opzioni.apri_esterno) {
        try {
            s.opzioni.apri_esterno(n.indirizzo);
        } catch (...) {
        }
    }
    return 1;
}

void su_caricamento(void*, int evento, void*) {
    if (evento >= CARICAMENTO_AFFIDATO) stato().iniziale_avvenuto = true;
}

gboolean su_menu_contestuale(void*, void*, void*, void*, void*) {
    return stato().opzioni.strumenti_sviluppo ? 0 : 1;
}

void* su_crea(void*, void*, void*) {
    return nullptr;  // nessuna finestra nuova
}

void su_distrutta(void*, void*) {
    auto& s = stato();
    s.aperta = false;
    s.vista = nullptr;
    s.finestra = nullptr;
    F.gtk_main_quit();
}

std::vector<std::string> leggi_scelte(void* dialogo) {
    std::vector<std::string> scelte;
    ListaS* lista = F.gtk_file_chooser_get_filenames(dialogo);
    for (ListaS* e = lista; e; e = e->seguente) {
        if (e->dato) scelte.emplace_back(static_cast<const char*>(e->dato));
        F.g_free(e->dato);
    }
    if (lista) F.g_slist_free(lista);
    return scelte;
}

}  // namespace

// ---------------------------------------------------------------------------

Motore motore() {
    static const Motore verdetto = [] {
        Motore m;
        // Il disegno per buffer DMA di WebKitGTK vuole un'accelerazione grafica che molte
        // macchine non hanno (macchine virtuali, driver proprietari, schermi virtuali):
        // senza, la finestra resta vuota. La pagina è piccola e il disegno in memoria
        // condivisa le basta; chi vuole l'altro lo chiede con la variabile stessa.
        setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", 0);
        try {
            carica_funzioni();
        } catch (const std::exception& e) {
            m.guasto = std::string("mancano le librerie GTK 3 e WebKitGTK 4.1 che la disegnano "
                                   "(il pacchetto libwebkit2gtk-4.1-0): ") +
                       e.what();
            return m;
        }
        if (!F.gtk_init_check(nullptr, nullptr)) {
            const char* x = std::getenv("DISPLAY");
            const char* w = std::getenv("WAYLAND_DISPLAY");
            const std::string x_ = x ? x : "";
            const std::string w_ = w ? w : "";
            if (x_.empty() && w_.empty())
                m.guasto = "non c'e' uno schermo su cui mostrarla";
            else
                m.guasto = "non riesco a collegarmi allo schermo " + (w_.empty() ? x_ : w_);
            return m;
        }
        m.caricato = true;
        m.renderer = "webkitgtk";
        return m;
    }();
    return verdetto;
}

void crea(const Opzioni& opzioni) {
    if (!motore().caricato) throw ErroreValore("la finestra non si può aprire: " + motore().guasto);
    auto& s = stato();
    if (s.creata.exchange(true)) throw ErroreValore("la finestra è già stata creata");
    s.opzioni = opzioni;
    s.filo_finestra = std::this_thread::get_id();

    void* contenuti = F.webkit_user_content_manager_new();
    if (!F.webkit_user_content_manager_register_script_message_handler(contenuti, CANALE))
        throw ErroreValore("la finestra non riesce a preparare il ponte della pagina");
    collega(contenuti, (std::string("script-message-received::") + CANALE).c_str(), su_messaggio);
    const std::string copione = copione_ponte(
        opzioni.nome_ponte, opzioni.operazioni,
        std::string("window.webkit.messageHandlers.") + CANALE + ".postMessage(m)");
    void* script = F.webkit_user_script_new(copione.c_str(), SOLO_CORNICE_PRINCIPALE,
                                            INIZIO_DOCUMENTO, nullptr, nullptr);
    F.webkit_user_content_manager_add_script(contenuti, script);
    F.webkit_user_script_unref(script);

    void* vista = F.webkit_web_view_new_with_user_content_manager(contenuti);
    F.webkit_settings_set_enable_developer_extras(F.webkit_web_view_get_settings(vista),
                                                  opzioni.strumenti_sviluppo ? 1 : 0);
    RGBA sfondo{};
    if (F.gdk_rgba_parse(&sfondo, opzioni.sfondo.c_str()))
        F.webkit_web_view_set_background_color(vista, &sfondo);
    collega(vista, "decide-policy", su_decisione);
    collega(vista, "load-changed", su_caricamento);
    collega(vista, "context-menu", su_menu_contestuale);
    collega(vista, "create", su_crea);

    void* finestra = F.gtk_window_new(FINESTRA_PRINCIPALE);
    F.gtk_window_set_title(finestra, opzioni.titolo.c_str());
    F.gtk_window_set_default_size(finestra, opzioni.larghezza, opzioni.altezza);
    F.gtk_window_set_position(finestra, POSIZIONE_CENTRO);
    F.gtk_container_add(finestra, vista);
    collega(finestra, "destroy", su_distrutta);

    s.finestra = finestra;
    s.vista = vista;
    F.webkit_web_view_load_html(vista, opzioni.html.c_str(), nullptr);
    F.gtk_widget_show_all(finestra);
    F.gtk_widget_grab_focus(vista);
    s.aperta = true;
}

void esegui_ciclo() {
    auto& s = stato();
    if (s.aperta) F.gtk_main();
    {
        std::lock_guard<std::mutex> c(s.serratura);
        s.ciclo_finito = true;
    }
    // Chi aspetta un dialogo che non si aprirà più smette di aspettare.
    s.segnale.notify_all();
}

bool aperta() {
    return stato().aperta;
}

bool pagina_mai_arrivata() {
    return false;
}

bool esegui_script(const std::string& copione) {
    try {
        if (!stato().aperta) return false;
        sul_filo_finestra([copione] { esegui_nella_vista(copione); });
        return true;
    } catch (...) {
        return false;
    }
}

std::vector<std::string> scegli_cartella(const std::string& titolo) {
    auto& s = stato();
    if (!s.aperta) throw ErroreValore("nessuna finestra aperta su cui mostrare il dialogo");
    if (std::this_thread::get_id() == s.filo_finestra)
        throw ErroreValore("il dialogo delle cartelle non si chiede dal filo della finestra");
    struct Richiesta {
        bool finita = false;
        std::vector<std::string> scelte;
    };
    auto r = std::make_shared<Richiesta>();
    sul_filo_finestra([r, titolo] {
        auto& st = stato();
        std::vector<std::string> scelte;
        if (st.finestra) {
            void* dialogo = F.gtk_file_chooser_dialog_new(
                titolo.c_str(), st.finestra, SCELTA_CARTELLA, "_Annulla", RISPOSTA_GTK_ANNULLA,
                "_Scegli", RISPOSTA_GTK_ACCETTA, static_cast<const char*>(nullptr));
            if (F.gtk_dialog_run(dialogo) == RISPOSTA_GTK_ACCETTA) scelte = leggi_scelte(dialogo);
            F.gtk_widget_destroy(dialogo);
        }
        {
            std::lock_guard<std::mutex> c(st.serratura);
            r->scelte = std::move(scelte);
            r->finita = true;
        }
        st.segnale.notify_all();
    });
    std::unique_lock<std::mutex> c(s.serratura);
    s.segnale.wait(c, [&] { return r->finita || s.ciclo_finito; });
    return r->scelte;
}

void chiudi() {
    if (!stato().aperta) return;
    sul_filo_finestra([] {
        if (stato().finestra) F.gtk_widget_destroy(stato().finestra);
    });
}

int casella_messaggio(const std::string& testo, const std::string& titolo, unsigned stile) {
    try {
        if (!motore().caricato) return RISPOSTA_NESSUNA;
        // I bottoni e l'icona dello stile di MessageBoxW che la casella imita.
        int bottoni = 1;  // GTK_BUTTONS_OK
        switch (stile & 0xFu) {
            case 1: bottoni = 5; break;  // MB_OKCANCEL → GTK_BUTTONS_OK_CANCEL
            case 4: bottoni = 4; break;  // MB_YESNO → GTK_BUTTONS_YES_NO
        }
        int tipo = 0;  // GTK_MESSAGE_INFO
        switch (stile & 0xF0u) {
            case 0x10: tipo = 3; break;  // MB_ICONERROR → GTK_MESSAGE_ERROR
            case 0x20: tipo = 2; break;  // MB_ICONQUESTION → GTK_MESSAGE_QUESTION
            case 0x30: tipo = 1; break;  // MB_ICONWARNING → GTK_MESSAGE_WARNING
        }
        void* dialogo = F.gtk_message_dialog_new(nullptr, DIALOGO_MODALE, tipo, bottoni, "%s", testo.c_str());
        if (!dialogo) return RISPOSTA_NESSUNA;
        F.gtk_window_set_title(dialogo, titolo.c_str());
        F.gtk_window_set_position(dialogo, POSIZIONE_CENTRO);
        F.gtk_window_set_keep_above(dialogo, 1);
        const int risposta = F.gtk_dialog_run(dialogo);
        F.gtk_widget_destroy(dialogo);
        while (F.gtk_events_pending()) F.gtk_main_iteration();
        switch (risposta) {
            case RISPOSTA_GTK_SI: return RISPOSTA_SI;
            case RISPOSTA_GTK_NO: return RISPOSTA_NO;
            case RISPOSTA_GTK_OK: return 1;       // IDOK
            case RISPOSTA_GTK_ANNULLA: return 2;  // IDCANCEL
            // Chiusa senza scegliere: per Sì/No vale come No, come il tasto Esc.
            case RISPOSTA_GTK_CHIUSA: return bottoni == 4 ? RISPOSTA_NO : 2;
            default: return RISPOSTA_NESSUNA;
        }
    } catch (...) {
        return RISPOSTA_NESSUNA;
    }
}

}  // namespace finestra
