#include "fucina/prova_fucina.h"

#include <map>
#include <tuple>

#include "piattaforma/sistema/cartelle.h"
#include "piattaforma/sistema/file.h"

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

}  // namespace fucina::prova
