#!/bin/sh
# promtool's three checks of examples/prometheus: the scrape configuration, the alert rules and
# their unit tests. Exit 77 (skipped) where promtool is not installed.
set -eu
dir=$1
command -v promtool >/dev/null 2>&1 || { echo "promtool is not installed"; exit 77; }
cd "$dir"
promtool check config prometheus.yml
promtool check rules alerts.yml
promtool test rules alerts_test.yml
