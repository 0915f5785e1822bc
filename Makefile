# I due comandi di tutti i giorni: `make demo` e `make test`.
.PHONY: demo test dipendenze fuzz bench formato

dipendenze:
	@bash scripts/dipendenze.sh

test: dipendenze
	@bash scripts/prova.sh

demo: dipendenze
	@bash scripts/demo.sh

# make fuzz BERSAGLIO=csvmap_fuzz SECONDI=600
fuzz: dipendenze
	@bash scripts/fuzz.sh $(BERSAGLIO) $(SECONDI)

bench: dipendenze
	@bash scripts/bench.sh

formato:
	@git ls-files '*.cpp' '*.h' | xargs clang-format -i
