// Bersaglio libFuzzer: byte qualsiasi come gui.json. La lettura dà una configurazione o un
// errore di valore, mai un crollo; una configurazione accettata regge il record dello
// stato e i testi.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "gui_host/azioni.h"
#include "gui_host/config.h"
#include "gui_host/stato.h"
#include "piattaforma/base/errore.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dati, std::size_t n) {
    const std::string_view testo(reinterpret_cast<const char*>(dati), n);
    try {
        auto cfg = std::make_shared<const gui_host::Json>(gui_host::interpreta_config(testo));
        gui_host::imposta_configurazione(cfg);
        (void)gui_host::_t("fatto");
        (void)gui_host::_fatto();
        (void)gui_host::_interrotto();
        try {
            (void)gui_host::_stato();
        } catch (const ErroreValore&) {
        }
        gui_host::imposta_configurazione(nullptr);
    } catch (const ErroreValore&) {
    }
    return 0;
}
