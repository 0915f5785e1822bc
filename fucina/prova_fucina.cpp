#include "fucina/prova_fucina.h"

#include <algorithm>
#include <map>
#include <tuple>

#include "piattaforma/asset/contenitore.h"
#include "piattaforma/base/errore.h"
#include "piattaforma/sistema/cartelle.h"
#include "piattaforma/sistema/file.h"
#include "tools/serializzato/serializzato.h"

namespace fucina::prova {

namespace fs = std::filesystem;

namespace {

struct Forgiata {
    fs::path cartella;
    Resoconto resoconto;
};

// Le copie forgiate di questo processo, tolte alla sua fine.
class Registro {
  public:
    ~Registro() {
        for (auto& [chiave, f] : forgiate_) sistema::rimuovi_albero(f.cartella, {});
    }
    const Forgiata& prendi(Edizione e, const std::string& scala, std::uint64_t seme) {
        auto chiave = std::make_tuple(e, scala, seme);
        auto it = forgiate_.find(chiave);
        if (it != forgiate_.end()) return it->second;
        Forgiata f;
        f.cartella = sistema::cartella_temporanea("fucina-");
        Opzioni o;
        o.uscita = f.cartella;
        o.edizione = e;
        o.scala = scala;
        o.seme = seme;
        try {
            f.resoconto = forgia(o);
        } catch (...) {
            sistema::rimuovi_albero(f.cartella, {});
            throw;
        }
        return forgiate_.emplace(chiave, std::move(f)).first->second;
    }

  private:
    std::map<std::tuple<Edizione, std::string, std::uint64_t>, Forgiata> forgiate_;
};

Registro& registro() {
    static Registro r;
    return r;
}

}  // namespace

CopiaProva CopiaProva::nuova(Edizione edizione, const std::string& scala, std::uint64_t seme) {
    const Forgiata& f = registro().prendi(edizione, scala, seme);
    fs::path cartella = sistema::cartella_temporanea("copia-");
    try {
        for (const auto& e : fs::recursive_directory_iterator(f.cartella)) {
            fs::path dest = cartella / fs::relative(e.path(), f.cartella);
            if (e.is_directory()) {
                fs::create_directories(dest);
            } else if (e.file_size() > SOGLIA_COLLEGAMENTO) {
                sistema::collega_o_copia(e.path(), dest);
            } else {
                fs::copy_file(e.path(), dest, fs::copy_options::overwrite_existing);
            }
        }
    } catch (...) {
        sistema::rimuovi_albero(cartella, {});
        throw;
    }
    Resoconto r = f.resoconto;
    r.gioco = cartella / "gioco";
    r.dati = r.gioco / "MARVOLEN_Data";
    r.catalogo = cartella / "traduzione" / "catalogo";
    r.scheda = cartella / "traduzione" / "classificazione.tsv";
    return CopiaProva(cartella, std::move(r));
}

CopiaProva::CopiaProva(CopiaProva&& altra) noexcept
    : cartella_(std::move(altra.cartella_)), resoconto_(std::move(altra.resoconto_)) {
    altra.cartella_.clear();
}

CopiaProva::~CopiaProva() {
    if (!cartella_.empty()) sistema::rimuovi_albero(cartella_, {});
}

void cambia_voce_tabella(Byte& dati, std::int64_t path_id,
                         const std::function<void(std::span<std::uint8_t> voce)>& cambia) {
    Byte voce;
    {
        auto c = asset::Contenitore::apri_byte(Byte(dati));
        const asset::Oggetto* o = c->oggetto(path_id);
        if (!o) throw ErroreValore("nessun oggetto " + std::to_string(path_id));
        voce = serializzato::_voce_tabella(*o, c->intestazione().data_offset);
    }
    auto trovata = std::search(dati.begin(), dati.end(), voce.begin(), voce.end());
    if (trovata == dati.end() ||
        std::search(trovata + 1, dati.end(), voce.begin(), voce.end()) != dati.end())
        throw ErroreValore("la voce di " + std::to_string(path_id) + " non compare una volta");
    cambia(std::span<std::uint8_t>(&*trovata, voce.size()));
}

}  // namespace fucina::prova
