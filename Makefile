# I due comandi di tutti i giorni: `make demo` e `make test`.
.PHONY: demo test dipendenze fuzz bench formato finestra dist

dipendenze:
	@bash scripts/dipendenze.sh

test: dipendenze
	@bash scripts/prova.sh

demo: dipendenze
	@bash scripts/demo.sh

# La finestra vera sul gioco d'esempio: make finestra [OPZIONI="--demo --automatico --xvfb"]
# (le opzioni di scripts/finestra.sh).
finestra: dipendenze
	@cmake --preset nativo >/dev/null
	@cmake --build build/nativo -j2 --target gui_host gui_host_pacchetto installa_gui_modulo fucina | tail -n 1
	@bash scripts/finestra.sh $(OPZIONI)

# make dist [DATI=CARTELLA]: dist/MARVOLEN-ITA.exe e dist/marvolen-ita con i dati dentro.
dist: dipendenze
	@DATI="$(DATI)" bash scripts/dist.sh

# make fuzz BERSAGLIO=csvmap_fuzz SECONDI=600
fuzz: dipendenze
	@bash scripts/fuzz.sh $(BERSAGLIO) $(SECONDI)

bench: dipendenze
	@bash scripts/bench.sh

formato:
	@git ls-files '*.cpp' '*.h' | xargs clang-format -i
