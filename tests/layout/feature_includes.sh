#!/bin/sh
# The app's folders include only what their libraries link: core the platform and the engine,
# dialogs core and the controls, each feature the shared folders and itself; only mainwindow
# puts the features together. Prints every include that crosses the line.
cd "$(dirname "$0")/../../app" || exit 2
status=0
for dir in */; do
    folder=${dir%/}
    case $folder in
        mainwindow) continue ;;
        core) allowed="core platform ravel" ;;
        dialogs) allowed="core dialogs controls platform ravel" ;;
        *) allowed="core dialogs controls platform ravel $folder" ;;
    esac
    for used in $(grep -rhoE '^#include "[a-z]+/' "$folder" | sed 's/^#include "//; s/\/$//' | sort -u); do
        case " $allowed " in
            *" $used "*) ;;
            *)
                grep -rnE "^#include \"$used/" "$folder" | sed "s/^/$folder may not use $used: /"
                status=1
                ;;
        esac
    done
done
exit $status
