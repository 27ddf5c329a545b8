#!/bin/sh
# xvfb-run -a takes the first free display number, so two runs that start together (several
# checkouts testing on one machine) can both take it and one fails. Starting the search at a
# random number makes that rare.
start=$(( $(od -An -N2 -tu2 /dev/urandom) % 400 + 100 ))
exec xvfb-run -a -n "$start" "$@"
