// Il nome con cui i moduli sopra la base includono questa parte di sistema: il contratto
// è in piattaforma/base/voci.h, dove sta perché anche la libreria degli asset e il
// generatore, che non dipendono da sistema, ne hanno bisogno.
#pragma once

#include "piattaforma/base/voci.h"
