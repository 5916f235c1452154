#!/usr/bin/env bash
# The Markdown file association, end to end: install into a temporary prefix,
# make Tessary the default for text/markdown in a temporary XDG home, open a .md
# file with `gio open` under Xvfb, and check that the process gio started is the
# installed Tessary with that file, and that its window shows the document
# (title "<file name> — Tessary") with the application icon.
# Usage: association_test.sh <build dir> <source dir>
set -euo pipefail
BUILD=$1 SOURCE=$2
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
need cmake xvfb-run xdg-mime gio xprop xwininfo

# A space in the document's path: %f must pass it as one argument. (The prefix
# has none: xdg-mime cannot read a quoted Exec, which a space there needs; the
# install test checks that quoting.)
prefix="$WORK/prefix"
install_into "$prefix"
home="$WORK/home"
mkdir -p "$home/.local/share" "$home/.config" "$home/.cache" "$WORK/docs"
document="$WORK/docs/Read me.md"
printf '# Opened through the association\n\nA paragraph.\n' >"$document"

# Only the temporary home and the prefix: no desktop session of the machine.
session=(env -i PATH="$PATH" HOME="$home" LANG=C.UTF-8
  XDG_DATA_HOME="$home/.local/share" XDG_CONFIG_HOME="$home/.config" XDG_CACHE_HOME="$home/.cache"
  XDG_DATA_DIRS="$prefix/share:/usr/local/share:/usr/share" XDG_CONFIG_DIRS=/etc/xdg)

"${session[@]}" xdg-mime default "$APP_ID.desktop" text/markdown
expect_eq "xdg-mime query default text/markdown" "$APP_ID.desktop" \
  "$("${session[@]}" xdg-mime query default text/markdown)"
"${session[@]}" gio mime text/markdown >"$WORK/gio-mime" 2>&1 || true
grep -q "^Default application for .text/markdown.: $APP_ID.desktop" "$WORK/gio-mime" \
  || fail "GIO does not see the default: $(cat "$WORK/gio-mime")"
# The type gio open goes by (shared-mime-info's glob for *.md).
expect_eq "content type of the document" "text/markdown" \
  "$("${session[@]}" gio info -a standard::content-type "$document" 2>&1 | sed -n 's/^ *standard::content-type: //p')"

# Inside the X server: open, find the process and its window, report, stop it.
cat >"$WORK/inside.sh" <<'INSIDE'
set -u
executable=$1 document=$2 report=$3
gio open "$document" || { echo "gio-open-failed" >"$report"; exit 0; }
pid=""
for _ in $(seq 1 100); do
  for proc in /proc/[0-9]*; do
    if [ "$(readlink "$proc/exe" 2>/dev/null)" = "$executable" ]; then pid=${proc#/proc/}; break 2; fi
  done
  sleep 0.1
done
if [ -z "$pid" ]; then echo "no-process" >"$report"; exit 0; fi
tr '\0' '\n' <"/proc/$pid/cmdline" >"$report.cmdline"
title="" window="" icon="" class=""
for _ in $(seq 1 120); do
  kill -0 "$pid" 2>/dev/null || { echo "exited" >"$report.state"; break; }
  for id in $(xwininfo -root -tree | awk '/^ +0x/ {print $1}'); do
    xprop -id "$id" _NET_WM_PID 2>/dev/null | grep -q "= $pid\$" || continue
    # GTK's hidden leader window has the same process; the shown one counts.
    xwininfo -id "$id" 2>/dev/null | grep -q 'Map State: IsViewable' || continue
    name=$(xprop -id "$id" -notype _NET_WM_NAME 2>/dev/null | sed -n 's/^_NET_WM_NAME = "\(.*\)"$/\1/p')
    [ -n "$name" ] || continue
    window=$id title=$name
    icon=$(xprop -id "$id" -notype _NET_WM_ICON 2>/dev/null | head -c 120 | tr '\n' ' ')
    class=$(xprop -id "$id" -notype WM_CLASS 2>/dev/null)
  done
  case "$title" in *" — "*) break ;; esac
  sleep 0.5
done
printf '%s\n' "$window" >"$report.window"
printf '%s\n' "$title" >"$report.title"
printf '%s\n' "$icon" >"$report.icon"
printf '%s\n' "$class" >"$report.class"
kill "$pid" 2>/dev/null
for _ in $(seq 1 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
kill -9 "$pid" 2>/dev/null
echo "ran" >"$report"
INSIDE

report="$WORK/report"
"${session[@]}" xvfb-run -a -s "-screen 0 1280x900x24" \
  bash "$WORK/inside.sh" "$prefix/bin/tessary" "$document" "$report" >"$WORK/xvfb.log" 2>&1 || true

case "$(cat "$report" 2>/dev/null)" in
  ran) ;;
  gio-open-failed) fail "gio open failed: $(cat "$WORK/xvfb.log")" ;;
  no-process) fail "gio open started no process of $prefix/bin/tessary: $(cat "$WORK/xvfb.log")" ;;
  *) fail "the run under Xvfb did not finish: $(cat "$WORK/xvfb.log")" ;;
esac
if [ -f "$report.cmdline" ]; then
  expect_eq "argument the association passed" "$document" "$(sed -n 2p "$report.cmdline")"
  expect_eq "number of arguments" 2 "$(wc -l <"$report.cmdline")"
fi
if [ -f "$report.title" ]; then
  [ ! -f "$report.state" ] || fail "Tessary exited before its window showed the document: $(cat "$WORK/xvfb.log")"
  [ -n "$(cat "$report.window")" ] || fail "no window of the started process appeared"
  expect_eq "window title" "Read me.md — $PRODUCT" "$(cat "$report.title")"
  # Docks and task switchers tie the window to the menu entry by its class.
  wm_class=$(sed -n 's/^StartupWMClass=//p' "$prefix/share/applications/$APP_ID.desktop")
  grep -qF "\"$wm_class\"" "$report.class" \
    || fail "the window's class is not the entry's StartupWMClass ($wm_class): $(cat "$report.class")"
  # xprop shows each image of _NET_WM_ICON as "Icon (W x H):" (older ones
  # print the raw width and height first).
  grep -Eq '^_NET_WM_ICON = (.*Icon \([1-9][0-9]* x [1-9][0-9]*\)|[1-9][0-9]*, [1-9][0-9]*,)' "$report.icon" \
    || fail "the window has no icon (_NET_WM_ICON): $(cat "$report.icon")"
fi

finish
