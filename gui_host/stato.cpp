#include "gui_host/stato.h"

#include <array>
#include <utility>

#include "gui_host/registro.h"

namespace gui_host {
namespace {

struct Stato {
    std::shared_ptr<const installa_gui::Adattatore> mod;
    std::shared_ptr<const Json> cfg;
    bool demo = false;
    std::optional<std::string> gioco;
    std::optional<std::string> img;
};

Stato& stato() {
    static auto* s = new Stato;
    return *s;
}

struct Testo {
    std::string_view chiave;
    std::string_view predefinito;
};

// Il testo "interrotto" nomina il sito degli autori: si compone una volta sola.
const std::string& interrotto_predefinito() {
    static const std::string t =
        std::string(
            "<b>Non fatto.</b> L'operazione si e' fermata senza dire perche', e il gioco "
            "non dovrebbe essere stato toccato. Il resoconto completo e' nel file "
            "<b>%s</b>: mandacelo da ") +
        std::string(SITO_AUTORI) + " e lo guardiamo.";
    return t;
}

constexpr std::array<Testo, 18> TESTI{{
    {"titolo_finestra", "Traduzione italiana di %s"},
    // Il %s porta ciò che è mancato con le parole dello strato della finestra, che sa che
    // cosa serve sulla sua piattaforma (le librerie GTK e WebKitGTK o uno schermo su
    // Linux, il componente della finestra che non è partito su Windows).
    {"motore_rotto",
     "Non riesco ad aprire la finestra: %s.\n\nFinche' manca, l'installatore non puo' "
     "mostrarsi. Il gioco non e' stato toccato."},
    {"webview2_manca",
     "Manca il «Runtime WebView2» di Microsoft, che serve a disegnare questa finestra.\n\nNon e' "
     "Edge e non e' Chrome: e' un componente a parte, gratuito, di Microsoft. Su Windows 11 c'e' "
     "gia'; su Windows 10 a volte no.\n\nVuoi aprire il collegamento da cui si scarica? "
     "Installalo, poi riapri questo programma."},
    {"titolo_avviso", "Traduzione italiana — manca un componente"},
    {"log_ripristino", "Ripristino i file originali…"},
    {"log_costruisco", "Costruisco la traduzione dai tuoi file e la verifico…"},
    {"attenzione", "Attenzione: "},
    {"non_fatto", "<b>Non fatto.</b> "},
    {"fatto", "<b>Fatto.</b> Avvia il gioco e scegli <b>Italiano</b> dal menu della lingua."},
    {"prefisso_fatto", "<b>Fatto.</b> "},
    {"disinstallata", "<b>Fatto.</b> Il gioco è tornato com'era."},
    {"imprevisto",
     "<b>Non fatto.</b> Errore imprevisto — il gioco non dovrebbe essere stato toccato."},
    {"interrotto", ""},
    // Il riavvio come amministratore chiesto dalla pagina.
    {"riavvio_avviato",
     "<b>Riavvio come amministratore…</b> Continua nella finestra nuova: questa si chiude."},
    {"riavvio_rifiutato",
     "Windows non ha dato i diritti di amministratore (la richiesta è stata rifiutata). Il "
     "programma resta aperto com'era; senza quei diritti non posso scrivere nella cartella del "
     "gioco."},
    {"riavvio_impossibile",
     "Non riesco a riavviare il programma come amministratore. Chiudilo e avvialo tu con il "
     "tasto destro e «Esegui come amministratore»."},
    // Il programma avviato una seconda volta mentre la sua finestra è aperta.
    {"gia_aperta",
     "L'installatore della traduzione italiana di %s è già aperto: continua in quella "
     "finestra (se non la vedi, cercala nella barra delle applicazioni o fra le schede del "
     "browser). Ne basta uno alla volta: questo si chiude senza toccare niente."},
    {"titolo_gia_aperta", "Traduzione italiana — già aperta"},
}};

}  // namespace

std::mutex& serratura_stato() {
    static auto* s = new std::mutex;
    return *s;
}

std::shared_ptr<const installa_gui::Adattatore> adattatore() {
    std::lock_guard<std::mutex> c(serratura_stato());
    return stato().mod;
}
void imposta_adattatore(std::shared_ptr<const installa_gui::Adattatore> a) {
    std::lock_guard<std::mutex> c(serratura_stato());
    stato().mod = std::move(a);
}

std::shared_ptr<const Json> configurazione() {
    std::lock_guard<std::mutex> c(serratura_stato());
    return stato().cfg;
}
void imposta_configurazione(std::shared_ptr<const Json> cfg) {
    std::lock_guard<std::mutex> c(serratura_stato());
    stato().cfg = std::move(cfg);
}

bool demo() {
    std::lock_guard<std::mutex> c(serratura_stato());
    return stato().demo;
}
void imposta_demo(bool d) {
    std::lock_guard<std::mutex> c(serratura_stato());
    stato().demo = d;
}

std::optional<std::string> gioco() {
    std::lock_guard<std::mutex> c(serratura_stato());
    return stato().gioco;
}
void imposta_gioco(std::optional<std::string> g) {
    std::lock_guard<std::mutex> c(serratura_stato());
    stato().gioco = std::move(g);
}

std::optional<std::string> immagine() {
    std::lock_guard<std::mutex> c(serratura_stato());
    return stato().img;
}
void imposta_immagine(std::optional<std::string> i) {
    std::lock_guard<std::mutex> c(serratura_stato());
    stato().img = std::move(i);
}

void azzera_stato() {
    _chiudi_registro(std::nullopt);
    std::lock_guard<std::mutex> c(serratura_stato());
    stato() = Stato{};
}

std::string_view testo_predefinito(std::string_view chiave) {
    if (chiave == "interrotto") return interrotto_predefinito();
    for (const auto& t : TESTI)
        if (t.chiave == chiave) return t.predefinito;
    return {};
}

std::string _t(std::string_view chiave, std::string_view predefinito) {
    const auto cfg = configurazione();
    if (cfg && cfg->is_object()) {
        const auto testi = cfg->find("testi");
        if (testi != cfg->end() && testi->is_object()) {
            const auto voce = testi->find(std::string(chiave));
            if (voce != testi->end() && voce->is_string()) return voce->get<std::string>();
        }
    }
    return std::string(predefinito);
}

std::string _t(std::string_view chiave) {
    return _t(chiave, testo_predefinito(chiave));
}

}  // namespace gui_host
