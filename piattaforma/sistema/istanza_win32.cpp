#include <windows.h>

#include "piattaforma/sistema/errore_sistema.h"
#include "piattaforma/sistema/istanza.h"
#include "piattaforma/sistema/riprova.h"
#include "piattaforma/sistema/utf16_win32.h"

namespace sistema {

struct IstanzaUnica::Stato {
    HANDLE mutex = nullptr;
};

std::optional<IstanzaUnica> IstanzaUnica::prendi(const std::string& nome,
                                                 std::chrono::milliseconds pazienza) {
    const std::wstring completo = utf16::da_utf8(std::string("Local\\") + nome);
    const auto fine = std::chrono::steady_clock::now() + pazienza;
    return dettaglio::riprova_con_pazienza(pazienza, [&](bool) -> std::optional<IstanzaUnica> {
        // Il mutex si crea già nostro (initial owner); uno che esiste già è di un'altra
        // istanza viva, o di una finita che l'ha abbandonato: aspettarlo dice quale.
        HANDLE h = CreateMutexW(nullptr, TRUE, completo.c_str());
        const DWORD errore = GetLastError();
        if (h != nullptr && errore != ERROR_ALREADY_EXISTS) {
            auto s = std::make_unique<Stato>();
            s->mutex = h;
            return IstanzaUnica(std::move(s));
        }
        if (h != nullptr) {
            const auto resta = std::chrono::duration_cast<std::chrono::milliseconds>(
                fine - std::chrono::steady_clock::now());
            const DWORD attesa = resta.count() > 0 ? static_cast<DWORD>(resta.count()) : 0;
            const DWORD r = WaitForSingleObject(h, attesa);
            if (r == WAIT_OBJECT_0 || r == WAIT_ABANDONED) {
                auto s = std::make_unique<Stato>();
                s->mutex = h;
                return IstanzaUnica(std::move(s));
            }
            CloseHandle(h);
            if (r == WAIT_FAILED)
                lancia(ultimo_errore(), "non riesco ad aspettare il mutex",
                       std::filesystem::path(completo));
            return std::nullopt;
        }
        // Un mutex di un'istanza con più diritti (amministratore) non si apre: è tenuto.
        if (errore != ERROR_ACCESS_DENIED)
            lancia({static_cast<int>(errore), std::system_category()},
                   "non riesco a creare il mutex", std::filesystem::path(completo));
        return std::nullopt;
    });
}

IstanzaUnica::IstanzaUnica(std::unique_ptr<Stato> stato) : stato_(std::move(stato)) {}
IstanzaUnica::IstanzaUnica(IstanzaUnica&&) noexcept = default;
IstanzaUnica& IstanzaUnica::operator=(IstanzaUnica&&) noexcept = default;

IstanzaUnica::~IstanzaUnica() {
    if (!stato_ || !stato_->mutex) return;
    ReleaseMutex(stato_->mutex);
    CloseHandle(stato_->mutex);
}

}  // namespace sistema
