#!/bin/bash
# Stand-in for the Korvane updater, served by the local bootstrap service. The installer only places it.
exit 0
