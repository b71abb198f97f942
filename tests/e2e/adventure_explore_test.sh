#!/usr/bin/env bash
# Plays the adventure until every branch of the story has been seen (a few whole play-throughs under the sanitizers).
# The bound is a number of games, not of seconds: a loaded machine plays them more slowly
# but must not miss a branch for it. The game ends as soon as every branch has been seen;
# 60 games leave a correct program very little chance of missing one of the random draws.
source "$(dirname "$0")/lib.sh"
python3 "$SOURCE_DIR/tools/e2e/adventure_play.py" explore --games 60 --build-dir "$BUILD_DIR" || fail "adventure explore"
