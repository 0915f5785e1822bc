#include <windows.h>

#include <chrono>

#include <algorithm>
#include <chrono>
#include <stdexcept>

#include "piattaforma/sistema/casuale.h"
#include "piattaforma/sistema/errore_sistema.h"
#include "piattaforma/sistema/file.h"
#include "piattaforma/sistema/file_piattaforma.h"
#include "piattaforma/sistema/percorso.h"
#include "piattaforma/sistema/percorso_win32.h"
#include "piattaforma/sistema/riprova.h"

namespace sistema {
namespace {

namespace fs = std::filesystem;

// ReadFile e WriteFile lavorano a DWORD: i pezzi restano sotto 1 GiB.
constexpr std::size_t MASSIMO_PER_CHIAMATA = std::size_t{1} << 30;

// Attributi che una copia porta con sé: i "permessi" di un file su Windows.
constexpr DWORD ATTRIBUTI_COPIATI = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN |
                                    FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                                    FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

class Maniglia {
  public:
    explicit Maniglia(HANDLE h) : h_(h) {}
    Maniglia(Maniglia&& altra) noexcept : h_(altra.h_) { altra.h_ = INVALID_HANDLE_VALUE; }
    ~Maniglia() {
        if (valida()) CloseHandle(h_);
    }
    Maniglia(const Maniglia&) = delete;
    Maniglia& operator=(const Maniglia&) = delete;
    Maniglia& operator=(Maniglia&&) = delete;

    HANDLE h() const { return h_; }
    bool valida() const { return h_ != INVALID_HANDLE_VALUE && h_ != nullptr; }
    bool chiudi() {
        BOOL ok = CloseHandle(h_);
        h_ = INVALID_HANDLE_VALUE;
        return ok != 0;
    }

  private:
    HANDLE h_;
};

bool non_trovato(DWORD codice) {
    return codice == ERROR_FILE_NOT_FOUND || codice == ERROR_PATH_NOT_FOUND ||
           codice == ERROR_INVALID_NAME;
}

Maniglia apri_in_lettura(const fs::path& p) {
    Maniglia m(CreateFileW(win32::nativo(p).c_str(), GENERIC_READ,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN,
                           nullptr));
    if (!m.valida()) lancia(ultimo_errore(), "non riesco ad aprire", p);
    return m;
}

// Un file esistente aperto solo per leggerne le informazioni (anche una cartella).
Maniglia apri_per_informazioni(const fs::path& p) {
    return Maniglia(CreateFileW(win32::nativo(p).c_str(), 0,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
}

BY_HANDLE_FILE_INFORMATION informazioni(const fs::path& p) {
    Maniglia m = apri_per_informazioni(p);
    if (!m.valida()) lancia(ultimo_errore(), "non riesco a esaminare", p);
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(m.h(), &info))
        lancia(ultimo_errore(), "non riesco a esaminare", p);
    return info;
}

std::size_t leggi_pieno(HANDLE h, std::uint8_t* dove, std::size_t n, const fs::path& p) {
    std::size_t fatti = 0;
    while (fatti < n) {
        DWORD letti = 0;
        const DWORD chiesti = static_cast<DWORD>(std::min(n - fatti, MASSIMO_PER_CHIAMATA));
        if (!ReadFile(h, dove + fatti, chiesti, &letti, nullptr))
            lancia(ultimo_errore(), "non riesco a leggere", p);
        if (letti == 0) break;
        fatti += letti;
    }
    return fatti;
}

void scrivi_tutto(HANDLE h, VistaByte dati, const fs::path& p) {
    std::size_t fatti = 0;
    while (fatti < dati.size()) {
        DWORD scritti = 0;
        const DWORD chiesti =
            static_cast<DWORD>(std::min(dati.size() - fatti, MASSIMO_PER_CHIAMATA));
        if (!WriteFile(h, dati.data() + fatti, chiesti, &scritti, nullptr))
            lancia(ultimo_errore(), "non riesco a scrivere", p);
        fatti += scritti;
    }
}

// Toglie un file, anche in sola lettura; il codice d'errore se non ci riesce.
DWORD togli(const fs::path& p) {
    const std::wstring w = win32::nativo(p);
    if (DeleteFileW(w.c_str())) return ERROR_SUCCESS;
    DWORD codice = GetLastError();
    const DWORD attributi = GetFileAttributesW(w.c_str());
    if (codice == ERROR_ACCESS_DENIED && attributi != INVALID_FILE_ATTRIBUTES &&
        (attributi & FILE_ATTRIBUTE_READONLY)) {
        SetFileAttributesW(w.c_str(), attributi & ~FILE_ATTRIBUTE_READONLY);
        if (DeleteFileW(w.c_str())) return ERROR_SUCCESS;
        codice = GetLastError();
        SetFileAttributesW(w.c_str(), attributi);  // resta com'era
    }
    return codice;
}

Maniglia crea_accanto(const fs::path& destinazione, fs::path& nome) {
    for (int i = 0; i < dettaglio::TENTATIVI_NOME; ++i) {
        nome = dettaglio::accanto(destinazione);
        Maniglia m(CreateFileW(win32::nativo(nome).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                               FILE_ATTRIBUTE_NORMAL, nullptr));
        if (m.valida()) return m;
        const DWORD codice = GetLastError();
        if (codice != ERROR_FILE_EXISTS && codice != ERROR_ALREADY_EXISTS)
            lancia(std::error_code(static_cast<int>(codice), std::system_category()),
                   "non riesco a creare", nome);
    }
    lancia(std::error_code(ERROR_FILE_EXISTS, std::system_category()),
           "non trovo un nome libero accanto a", destinazione);
}

// Svuota sul disco e chiude il file accanto, gli dà gli attributi e lo rinomina sopra
// la destinazione; il file accanto è tolto se qualcosa va storto.
void svuota_e_sostituisci(Maniglia& m, const fs::path& nome, const fs::path& destinazione,
                          DWORD attributi, bool durevole = true) {
    try {
        if (durevole && !FlushFileBuffers(m.h()))
            lancia(ultimo_errore(), "non riesco a scrivere", nome);
        if (!m.chiudi()) lancia(ultimo_errore(), "non riesco a scrivere", nome);
        if (attributi != 0 && !SetFileAttributesW(win32::nativo(nome).c_str(), attributi))
            lancia(ultimo_errore(), "non riesco a dare gli attributi a", nome);
        rinomina_sostituendo(nome, destinazione);
    } catch (...) {
        if (m.valida()) m.chiudi();
        togli(nome);
        throw;
    }
}

}  // namespace

namespace dettaglio {

std::error_code collega(const fs::path& origine, const fs::path& destinazione) noexcept {
    try {
        if (CreateHardLinkW(win32::nativo(destinazione).c_str(), win32::nativo(origine).c_str(),
                            nullptr))
            return {};
        return ultimo_errore();
    } catch (...) {
        return std::make_error_code(std::errc::not_enough_memory);
    }
}

bool esiste_voce(const fs::path& percorso) noexcept {
    try {
        return GetFileAttributesW(win32::nativo(percorso).c_str()) != INVALID_FILE_ATTRIBUTES;
    } catch (...) {
        return false;
    }
}

}  // namespace dettaglio

namespace {

void scrivi_accanto_e_sostituisci(const fs::path& percorso, VistaByte dati, bool durevole) {
    fs::path nome;
    Maniglia m = crea_accanto(percorso, nome);
    try {
        scrivi_tutto(m.h(), dati, nome);
    } catch (...) {
        m.chiudi();
        togli(nome);
        throw;
    }
    svuota_e_sostituisci(m, nome, percorso, 0, durevole);
}

}  // namespace

void scrivi_file_atomico(const fs::path& percorso, VistaByte dati) {
    scrivi_accanto_e_sostituisci(percorso, dati, true);
}

void scrivi_file_di_lavoro(const fs::path& percorso, VistaByte dati) {
    scrivi_accanto_e_sostituisci(percorso, dati, false);
}

void scrivi_file_nuovo(const fs::path& percorso, VistaByte dati) {
    Maniglia m(CreateFileW(win32::nativo(percorso).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!m.valida()) lancia(ultimo_errore(), "non riesco a creare", percorso);
    try {
        scrivi_tutto(m.h(), dati, percorso);
        if (!m.chiudi()) lancia(ultimo_errore(), "non riesco a scrivere", percorso);
    } catch (...) {
        if (m.valida()) m.chiudi();
        togli(percorso);
        throw;
    }
}

void copia_con_metadati(const fs::path& origine, const fs::path& destinazione) {
    Maniglia in = apri_in_lettura(origine);
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(in.h(), &info))
        lancia(ultimo_errore(), "non riesco a esaminare", origine);
    if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        lancia(std::error_code(ERROR_DIRECTORY, std::system_category()),
               "non copio perché non è un file regolare", origine);
    fs::path nome;
    Maniglia out = crea_accanto(destinazione, nome);
    try {
        Byte buffer(PEZZO_LETTURA);
        while (std::size_t n = leggi_pieno(in.h(), buffer.data(), buffer.size(), origine))
            scrivi_tutto(out.h(), VistaByte(buffer.data(), n), nome);
        // Dopo l'ultima scrittura: da qui il sistema non aggiorna più le date del file.
        if (!SetFileTime(out.h(), nullptr, &info.ftLastAccessTime, &info.ftLastWriteTime))
            lancia(ultimo_errore(), "non riesco a dare le date a", nome);
    } catch (...) {
        out.chiudi();
        togli(nome);
        throw;
    }
    DWORD attributi = info.dwFileAttributes & ATTRIBUTI_COPIATI;
    if (attributi == 0) attributi = FILE_ATTRIBUTE_NORMAL;
    svuota_e_sostituisci(out, nome, destinazione, attributi);
}

namespace {

// Quanto una sostituzione aspetta chi tiene aperto il file per un attimo. Windows non
// rinomina sopra un file aperto da altri, nemmeno se lo hanno aperto permettendo di
// cancellarlo: un antivirus, l'indicizzatore, il controllo dei file di Steam o la finestra
// che legge lo stato del gioco lo tengono per una frazione di secondo. Chi lo tiene aperto
// davvero (il gioco avviato) resta oltre la pazienza e il guasto arriva a chi chiama.
constexpr std::chrono::milliseconds PAZIENZA_SOSTITUZIONE{2000};

bool aperto_da_altri(DWORD codice) {
    return codice == ERROR_ACCESS_DENIED || codice == ERROR_SHARING_VIOLATION ||
           codice == ERROR_LOCK_VIOLATION;
}

// Un tentativo di rinomina sopra `a`: ERROR_SUCCESS o il codice del guasto.
DWORD prova_a_rinominare(const std::wstring& wda, const std::wstring& wa) {
    if (MoveFileExW(wda.c_str(), wa.c_str(), MOVEFILE_REPLACE_EXISTING)) return ERROR_SUCCESS;
    DWORD codice = GetLastError();
    // Windows non sostituisce un file in sola lettura; POSIX sì. Qui vale la regola di
    // POSIX: chi rinomina sopra un file ha deciso di sostituirlo.
    const DWORD attributi = GetFileAttributesW(wa.c_str());
    if (codice == ERROR_ACCESS_DENIED && attributi != INVALID_FILE_ATTRIBUTES &&
        (attributi & FILE_ATTRIBUTE_READONLY) && !(attributi & FILE_ATTRIBUTE_DIRECTORY)) {
        SetFileAttributesW(wa.c_str(), attributi & ~FILE_ATTRIBUTE_READONLY);
        if (MoveFileExW(wda.c_str(), wa.c_str(), MOVEFILE_REPLACE_EXISTING)) return ERROR_SUCCESS;
        codice = GetLastError();
        SetFileAttributesW(wa.c_str(), attributi);
    }
    return codice;
}

}  // namespace

void rinomina_sostituendo(const fs::path& da, const fs::path& a) {
    const std::wstring wda = win32::nativo(da), wa = win32::nativo(a);
    DWORD codice = ERROR_SUCCESS;
    const bool fatto = dettaglio::riprova_con_pazienza(PAZIENZA_SOSTITUZIONE,
                                                       [&](bool) {
                                                           codice = prova_a_rinominare(wda, wa);
                                                           // Un guasto che l'attesa non cambia (il
                                                           // file da rinominare che manca, un disco
                                                           // pieno) non aspetta.
                                                           return codice == ERROR_SUCCESS ||
                                                                  !aperto_da_altri(codice);
                                                       }) &&
                       codice == ERROR_SUCCESS;
    if (fatto) return;
    lancia(std::error_code(static_cast<int>(codice), std::system_category()),
           "non riesco a rinominare " + percorso_utf8(da) + " in", a);
}

void controlla_sostituibile(const fs::path& percorso) {
    // Chiedere l'accesso DELETE con ogni condivisione fallisce esattamente quando un
    // altro programma tiene il file aperto senza permettere di cancellarlo.
    const std::wstring w = win32::nativo(percorso);
    HANDLE h =
        CreateFileW(w.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD codice = GetLastError();
        if (codice == ERROR_FILE_NOT_FOUND || codice == ERROR_PATH_NOT_FOUND) return;
        lancia(std::error_code(static_cast<int>(codice), std::system_category()),
               "non posso sostituire", percorso);
    }
    CloseHandle(h);
}

void controlla_scrittura(const fs::path& percorso) {
    // Le scritture di qui cancellano il file (lo sostituiscono per rinomina) e ne
    // spengono prima l'attributo di sola lettura: sono i due diritti che servono.
    const std::wstring w = win32::nativo(percorso);
    HANDLE h = CreateFileW(w.c_str(), DELETE | FILE_WRITE_ATTRIBUTES,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD codice = GetLastError();
        if (codice == ERROR_FILE_NOT_FOUND || codice == ERROR_PATH_NOT_FOUND) return;
        lancia(std::error_code(static_cast<int>(codice), std::system_category()),
               "non posso scrivere", percorso);
    }
    CloseHandle(h);
}

std::string descrivi_permessi(const fs::path&) {
    return {};
}

bool rimuovi_file(const fs::path& percorso) {
    const DWORD codice = togli(percorso);
    if (codice == ERROR_SUCCESS) return true;
    if (non_trovato(codice)) return false;
    lancia(std::error_code(static_cast<int>(codice), std::system_category()),
           "non riesco a togliere", percorso);
}

bool stesso_file(const fs::path& a, const fs::path& b) {
    BY_HANDLE_FILE_INFORMATION info[2]{};
    const fs::path* percorsi[2] = {&a, &b};
    for (int i = 0; i < 2; ++i) {
        Maniglia m = apri_per_informazioni(*percorsi[i]);
        if (!m.valida()) {
            const DWORD codice = GetLastError();
            if (non_trovato(codice)) return false;
            lancia(std::error_code(static_cast<int>(codice), std::system_category()),
                   "non riesco a esaminare", *percorsi[i]);
        }
        if (!GetFileInformationByHandle(m.h(), &info[i]))
            lancia(ultimo_errore(), "non riesco a esaminare", *percorsi[i]);
    }
    return info[0].dwVolumeSerialNumber == info[1].dwVolumeSerialNumber &&
           info[0].nFileIndexHigh == info[1].nFileIndexHigh &&
           info[0].nFileIndexLow == info[1].nFileIndexLow;
}

std::uint64_t numero_collegamenti(const fs::path& percorso) {
    return informazioni(percorso).nNumberOfLinks;
}

bool in_sola_lettura(const fs::path& percorso) {
    const DWORD attributi = GetFileAttributesW(win32::nativo(percorso).c_str());
    if (attributi == INVALID_FILE_ATTRIBUTES)
        lancia(ultimo_errore(), "non riesco a esaminare", percorso);
    return (attributi & FILE_ATTRIBUTE_READONLY) != 0;
}

void rendi_scrivibile(const fs::path& percorso) {
    const std::wstring w = win32::nativo(percorso);
    const DWORD attributi = GetFileAttributesW(w.c_str());
    if (attributi == INVALID_FILE_ATTRIBUTES)
        lancia(ultimo_errore(), "non riesco a esaminare", percorso);
    if (!(attributi & FILE_ATTRIBUTE_READONLY)) return;
    if (!SetFileAttributesW(w.c_str(), attributi & ~FILE_ATTRIBUTE_READONLY))
        lancia(ultimo_errore(), "non riesco a rendere scrivibile", percorso);
}

}  // namespace sistema
