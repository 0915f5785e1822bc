// Il pacco che l'eseguibile porta dentro di sé, scritto nel file al momento della build
// (incorpora.cmake, marvolen_incorpora_pacco): su Windows una risorsa RCDATA di nome
// MARVOLEN_PACCO; su Linux i byte dell'archivio inclusi in una sezione di sola lettura
// fra i simboli marvolen_pacco_inizio e marvolen_pacco_fine.
#pragma once

#include "piattaforma/base/binario.h"

namespace pacco {

// I byte del pacco incorporato, validi per tutta la vita del processo; una vista vuota
// quando l'eseguibile non ne porta uno. Non lancia.
VistaByte pacco_incorporato() noexcept;

}  // namespace pacco
