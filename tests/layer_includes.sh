#!/usr/bin/env bash
# The site's layers go one way: pages -> services -> data -> core -> platform. An include that reaches
# upwards is reported with its file and line; the platform knows nothing of the site. The questionnaire
# service stands beside the site's pages: on the services and below, and nothing of the site uses it.
set -uo pipefail
cd "$(dirname "$0")/.."

status=0
check() {
  local folder="$1" forbidden="$2"
  local found
  found="$(grep -rnE "#include \"($forbidden)/" "$folder" --include='*.h' --include='*.cpp' | grep -v '/tests/')"
  if [ -n "$found" ]; then
    echo "$folder reaches a layer above it:"
    echo "$found"
    status=1
  fi
}

check platform 'core|data|services|pages|app|questionnaire'
check core 'data|services|pages|app|questionnaire'
check data 'services|pages|app|questionnaire'
check services 'pages|app|questionnaire'
check pages 'app|questionnaire'
check app 'questionnaire'
check questionnaire 'pages|app'
# The data module shows nothing itself: only the session record meets the web framework.
found="$(grep -rnE '#include "webform/' data --include='*.h' --include='*.cpp' | grep -v '/tests/' |
  grep -vE '^data/TUserSession\.(h|cpp):[0-9]+:#include "webform/(SessionData|Session)\.h"')"
if [ -n "$found" ]; then
  echo "data uses the web framework:"
  echo "$found"
  status=1
fi
[ "$status" -eq 0 ] && echo "layers: every include goes downwards"
exit "$status"
