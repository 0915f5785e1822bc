// Bersaglio libFuzzer del pacchetto della traduzione: byte qualunque letti come
// pacchetto (un ErroreFormato o un valore JSON), poi usati come li usa il motore prima
// di fidarsene: schema, riconoscimento, nomi delle edizioni, marcatore. Nessuna forma
// sbagliata deve far cadere il programma; fuori dagli errori di valore dichiarati non
// esce nulla.
#include <cstdint>
#include <cstdlib>

#include "installer/diagnosi.h"
#include "installer/pacchetto.h"
#include "piattaforma/base/errore.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dati, std::size_t n) {
    using nlohmann::ordered_json;
    ordered_json c;
    try {
        c = installer::interpreta_pacchetto(VistaByte(dati, n));
    } catch (const ErroreFormato&) {
        return 0;
    }
    installer::schema_valido(c);
    const ordered_json edizioni =
        c.is_object() && c.contains("edizioni") ? c["edizioni"] : ordered_json();
    const ordered_json tre = {{"sharedassets0.assets", "a"}, {"level0", "b"}, {"resources.assets", "c"}};
    // Ogni mappa di ogni edizione come impronte trovate: deve riconoscere quell'edizione
    // o una con un identificativo minore, mai fallire.
    installer::riconosci(tre, edizioni);
    if (edizioni.is_object()) {
        for (const auto& [id, record] : edizioni.items()) {
            installer::nome_edizione(c, id);
            if (!record.is_object()) continue;
            for (const char* quale : {"originale", "patch"}) {
                if (!record.contains(quale)) continue;
                const auto r = installer::riconosci(record[quale], edizioni);
                if (r.edizione && *r.edizione > id) std::abort();
            }
            try {
                const auto m = installer::componi_marcatore(c, id, record.value("originale", ordered_json()),
                                                            record.value("patch", ordered_json()), "x");
                const std::string t = installer::testo_marcatore(m);
                if (installer::interpreta_marcatore(VistaByte(reinterpret_cast<const std::uint8_t*>(t.data()),
                                                              t.size()))
                        .dump() != m.dump())
                    std::abort();
            } catch (const ErroreValore&) {
            }
        }
    }
    installer::nome_edizione(c, std::nullopt);
    return 0;
}
