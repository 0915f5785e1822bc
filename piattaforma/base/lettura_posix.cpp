#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <limits>
#include <system_error>

#include "piattaforma/base/errore_sistema.h"
#include "piattaforma/base/lettura.h"

namespace sistema {

FileInLettura::FileInLettura(const std::filesystem::path& percorso) : percorso_(percorso) {
    int fd;
    do {
        fd = ::open(percorso.c_str(), O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) lancia(ultimo_errore(), "non riesco ad aprire", percorso);
    maniglia_ = fd;
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        const auto codice = ultimo_errore();
        ::close(fd);
        lancia(codice, "non riesco a leggere", percorso);
    }
    if (S_ISDIR(st.st_mode)) {
        ::close(fd);
        lancia(std::error_code(EISDIR, std::system_category()), "non riesco a leggere", percorso);
    }
    if (S_ISREG(st.st_mode)) dimensione_ = static_cast<std::uint64_t>(st.st_size);
}

FileInLettura::~FileInLettura() {
    ::close(static_cast<int>(maniglia_));
}

std::size_t FileInLettura::leggi(std::uint8_t* dove, std::size_t quanti) {
    const int fd = static_cast<int>(maniglia_);
    std::size_t fatti = 0;
    while (fatti < quanti) {
        ssize_t r = ::read(fd, dove + fatti, quanti - fatti);
        if (r < 0) {
            if (errno == EINTR) continue;
            lancia(ultimo_errore(), "non riesco a leggere", percorso_);
        }
        if (r == 0) break;
        fatti += static_cast<std::size_t>(r);
    }
    return fatti;
}

void FileInLettura::vai(std::uint64_t posizione) {
    if (posizione > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max()))
        lancia(std::make_error_code(std::errc::invalid_argument), "non riesco a spostarmi nel file",
               percorso_);
    if (::lseek(static_cast<int>(maniglia_), static_cast<off_t>(posizione), SEEK_SET) < 0)
        lancia(ultimo_errore(), "non riesco a spostarmi nel file", percorso_);
}

}  // namespace sistema
