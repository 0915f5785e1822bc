#include <windows.h>

#include <array>
#include <vector>

#include "piattaforma/sistema/registro.h"
#include "piattaforma/sistema/utf16_win32.h"

namespace sistema {

namespace {

// Limite di un valore di testo: un percorso del registro non arriva a tanto.
constexpr DWORD MAX_BYTE_VALORE = 1u << 20;

constexpr std::array<REGSAM, VISTE_REGISTRO> VISTE{REGSAM{KEY_WOW64_32KEY}, REGSAM{KEY_WOW64_64KEY},
                                                   REGSAM{0}};

HKEY chiave_radice(RadiceRegistro radice) {
    return radice == RadiceRegistro::utente_corrente ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE;
}

// Chiude la chiave aperta in ogni caso.
struct Chiave {
    HKEY h = nullptr;
    ~Chiave() {
        if (h) RegCloseKey(h);
    }
};

std::optional<std::string> leggi_in_vista(HKEY radice, const std::wstring& chiave,
                                          const std::wstring& valore, REGSAM vista) {
    Chiave k;
    if (RegOpenKeyExW(radice, chiave.c_str(), 0, KEY_READ | vista, &k.h) != ERROR_SUCCESS)
        return std::nullopt;
    // Il valore può cambiare fra la domanda della misura e la lettura: si riprova con
    // la misura nuova finché basta.
    for (int tentativo = 0; tentativo < 4; ++tentativo) {
        DWORD tipo = 0;
        DWORD misura = 0;
        if (RegQueryValueExW(k.h, valore.c_str(), nullptr, &tipo, nullptr, &misura) !=
            ERROR_SUCCESS)
            return std::nullopt;
        if (tipo != REG_SZ && tipo != REG_EXPAND_SZ) return std::nullopt;
        if (misura > MAX_BYTE_VALORE) return std::nullopt;
        // Un carattere in più, sempre zero: il registro non garantisce il terminatore.
        std::vector<wchar_t> buffer(misura / sizeof(wchar_t) + 1, L'\0');
        DWORD letti = misura;
        const LONG esito = RegQueryValueExW(k.h, valore.c_str(), nullptr, &tipo,
                                            reinterpret_cast<BYTE*>(buffer.data()), &letti);
        if (esito == ERROR_MORE_DATA) continue;
        if (esito != ERROR_SUCCESS) return std::nullopt;
        if (tipo != REG_SZ && tipo != REG_EXPAND_SZ) return std::nullopt;
        std::size_t n = letti / sizeof(wchar_t);
        while (n > 0 && buffer[n - 1] == L'\0') --n;
        return utf16::a_utf8(std::wstring_view(buffer.data(), n));
    }
    return std::nullopt;
}

}  // namespace

bool registro_disponibile() {
    return true;
}

std::optional<std::string> leggi_registro(RadiceRegistro radice, std::string_view chiave,
                                          std::string_view valore) {
    const std::wstring c = utf16::da_utf8(chiave);
    const std::wstring v = utf16::da_utf8(valore);
    for (REGSAM vista : VISTE) {
        if (auto letto = leggi_in_vista(chiave_radice(radice), c, v, vista)) return letto;
    }
    return std::nullopt;
}

std::array<std::optional<std::string>, VISTE_REGISTRO> leggi_registro_in_ogni_vista(
    RadiceRegistro radice, std::string_view chiave, std::string_view valore) {
    std::array<std::optional<std::string>, VISTE_REGISTRO> letti;
    try {
        const std::wstring c = utf16::da_utf8(chiave);
        const std::wstring v = utf16::da_utf8(valore);
        for (std::size_t i = 0; i < VISTE.size(); ++i)
            letti[i] = leggi_in_vista(chiave_radice(radice), c, v, VISTE[i]);
    } catch (...) {
        // un nome che non è UTF-8 non si trova
    }
    return letti;
}

}  // namespace sistema
