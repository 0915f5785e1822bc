# I due comandi di tutti i giorni: `make demo` e `make test`.
.PHONY: demo test dipendenze fuzz bench formato dist

dipendenze:
	@bash scripts/dipendenze.sh

test: dipendenze
	@bash scripts/prova.sh

demo: dipendenze
	@bash scripts/demo.sh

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
