// Solo per le prove: lanciare un programma senza aspettarlo e ucciderlo a metà, come fa
// chi chiude il programma dal gestore delle attività o spegne la macchina.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace pacco::prova {

class Processo {
  public:
    // Lancia `programma` con `argomenti` (UTF-8), uscita ed errore standard in `file_uscita`.
    // Un lancio non riuscito: std::runtime_error.
    Processo(const std::filesystem::path& programma, const std::vector<std::string>& argomenti,
             const std::filesystem::path& file_uscita);
    // Uccide il processo se vive ancora e lo aspetta.
    ~Processo();
    Processo(const Processo&) = delete;
    Processo& operator=(const Processo&) = delete;

    // Uccide il processo senza dargli modo di fare nulla (SIGKILL, TerminateProcess) e
    // aspetta che sia finito.
    void uccidi();

  private:
    struct Dati;
    std::unique_ptr<Dati> d_;
};

}  // namespace pacco::prova
