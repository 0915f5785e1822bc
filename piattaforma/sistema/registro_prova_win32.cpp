#include <windows.h>

#include "piattaforma/sistema/errore_sistema.h"
#include "piattaforma/sistema/percorso.h"
#include "piattaforma/sistema/registro_prova.h"
#include "piattaforma/sistema/utf16_win32.h"

namespace sistema::prova {

namespace {
HKEY chiave_radice(RadiceRegistro radice) {
    return radice == RadiceRegistro::utente_corrente ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE;
}
}  // namespace

void scrivi_registro(RadiceRegistro radice, std::string_view chiave, std::string_view valore,
                     std::string_view dati) {
    const std::wstring c = utf16::da_utf8(chiave);
    const std::wstring v = utf16::da_utf8(valore);
    const std::wstring d = utf16::da_utf8(dati);
    HKEY h = nullptr;
    LONG esito = RegCreateKeyExW(chiave_radice(radice), c.c_str(), 0, nullptr, 0, KEY_WRITE,
                                 nullptr, &h, nullptr);
    if (esito != ERROR_SUCCESS)
        lancia(std::error_code(static_cast<int>(esito), std::system_category()),
               "non riesco a creare la chiave", percorso_da_utf8(chiave));
    esito = RegSetValueExW(h, v.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(d.c_str()),
                           static_cast<DWORD>((d.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(h);
    if (esito != ERROR_SUCCESS)
        lancia(std::error_code(static_cast<int>(esito), std::system_category()),
               "non riesco a scrivere il valore", percorso_da_utf8(valore));
}

void togli_registro(RadiceRegistro radice, std::string_view chiave, std::string_view valore) {
    const std::wstring c = utf16::da_utf8(chiave);
    const std::wstring v = utf16::da_utf8(valore);
    HKEY h = nullptr;
    if (RegOpenKeyExW(chiave_radice(radice), c.c_str(), 0, KEY_SET_VALUE, &h) != ERROR_SUCCESS)
        return;
    RegDeleteValueW(h, v.c_str());
    RegCloseKey(h);
}

}  // namespace sistema::prova
