// Bersaglio libFuzzer del lettore del marcatore: byte qualunque danno il JSON che
// contengono o il record del marcatore illeggibile, mai un guasto; ciò che si legge,
// riscritto nella forma del marcatore, si rilegge uguale.
#include <cstdint>
#include <cstdlib>

#include "installer/diagnosi.h"
#include "installer/pacchetto.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dati, std::size_t n) {
    const auto m = installer::interpreta_marcatore(VistaByte(dati, n));
    installer::marcatore_presente(m);
    const std::string t = installer::testo_marcatore(m);
    const auto di_nuovo =
        installer::interpreta_marcatore(VistaByte(reinterpret_cast<const std::uint8_t*>(t.data()), t.size()));
    // Si confrontano le forme scritte: un numero fuori misura (1e400) si legge come
    // infinito e si scrive null, come fa ogni scrittore JSON.
    if (di_nuovo.dump() != m.dump()) std::abort();
    return 0;
}
