#!/usr/bin/env bash
exec bash "$(dirname "$0")/seed-vault.sh" missing
