#include "gui_host/prove/supporto.h"

#include <fstream>
#include <sstream>

#include "gui_host/amministratore.h"
#include "gui_host/azioni.h"
#include "gui_host/registro.h"
#include "piattaforma/sistema/ambiente.h"
#include "piattaforma/sistema/cartelle.h"
#include "piattaforma/sistema/file.h"
#include "piattaforma/sistema/percorso.h"

namespace gui_host::prova {

namespace fs = std::filesystem;

void Ambiente::SetUp() {
    azzera_stato();
    imposta_finestra(nullptr);
    imposta_apertura_indirizzi(nullptr);
    imposta_pausa_demo(std::chrono::milliseconds(0));
    cartella = sistema::cartella_temporanea("gui_host_prova");
    sistema::imposta_variabile_ambiente("SV_COLLATERALI",
                                        sistema::percorso_utf8(cartella / "registro"));
}

void Ambiente::TearDown() {
    azzera_stato();
    imposta_finestra(nullptr);
    imposta_apertura_indirizzi(nullptr);
    imposta_pausa_demo(std::chrono::milliseconds(450));
    imposta_rilancio(nullptr);
    imposta_argomenti_avvio({});
    sistema::imposta_variabile_ambiente("SV_COLLATERALI", std::nullopt);
    sistema::rimuovi_albero(cartella, sistema::ATTESE_TEMPORANEA);
}

fs::path Ambiente::scrivi(const std::string& nome, const std::string& testo) const {
    const fs::path p = cartella / sistema::percorso_da_utf8(nome);
    fs::create_directories(p.parent_path());
    sistema::scrivi_file_atomico(p, binario::byte_di(testo));
    return p;
}

void Ambiente::configura(const Json& cfg) {
    imposta_configurazione(std::make_shared<const Json>(cfg));
}

std::string Ambiente::registro() {
    std::error_code ec;
    const fs::path p = percorso_registro();
    if (!fs::exists(p, ec)) return {};
    return binario::testo_di(sistema::leggi_file(p));
}

void FinestraFinta::apri() {
    auto f = std::make_shared<Finestra>();
    f->esegui_script = [this](const std::string& s) {
        std::lock_guard<std::mutex> c(serratura);
        script.push_back(s);
    };
    f->scegli_cartella = [this]() {
        std::lock_guard<std::mutex> c(serratura);
        if (dialogo_rotto) throw std::runtime_error("dialogo rotto");
        return scelte;
    };
    f->chiudi = [this]() {
        std::lock_guard<std::mutex> c(serratura);
        ++chiusure;
    };
    imposta_finestra(f);
}

std::vector<std::string> FinestraFinta::raccolti() {
    std::lock_guard<std::mutex> c(serratura);
    return script;
}

}  // namespace gui_host::prova
