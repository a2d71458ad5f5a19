#!/usr/bin/env bash
# The site's layers go one way: app -> pages -> services -> session -> data -> core -> platform, the
# questionnaire service beside the pages, on the services and below. Each layer's includes and each
# library's links may only reach beneath it: an include that reaches upwards is reported with its file
# and line, a link with its library. core and data know nothing of the web framework; the platform knows
# nothing of the site.
#   layers.sh LINKS   (LINKS: "library: its direct links", one library a line, as CMake gives them)
set -uo pipefail
links_file="${1:?uso: layers.sh <arquivo das ligações>}"
cd "$(dirname "$0")/.."

status=0
fail() {
  echo "$1"
  status=1
}

check_includes() {
  local folder="$1" forbidden="$2" found
  found="$(grep -rnE "#include \"($forbidden)/" "$folder" --include='*.h' --include='*.cpp' | grep -v '/tests/')"
  [ -z "$found" ] || fail "$folder reaches a layer above it:
$found"
}

check_includes platform 'core|data|session|services|pages|app|questionnaire'
check_includes core 'data|session|services|pages|app|questionnaire|webform'
check_includes data 'session|services|pages|app|questionnaire|webform'
check_includes session 'services|pages|app|questionnaire'
check_includes services 'pages|app|questionnaire'
check_includes pages 'app|questionnaire'
check_includes app 'questionnaire'
check_includes questionnaire 'pages|app'

# Which of the project's libraries each library may link directly; any other library of the project is
# a link upwards (or sideways). Libraries outside the project (fbclient, Poco, fmt) are not checked here.
declare -A allowed=(
  [platform_common]=''
  [database]='platform_common'
  [webform]='platform_common'
  [webform_databound]='webform database'
  [email_service]='platform_common'
  [site_core]='database platform_common'
  [site_data]='site_core database'
  [site_session]='site_data webform'
  [site_services]='site_session email_service webform'
  [site_pages]='site_services webform_databound'
  [site_assets]='webform'
  [site_app]='site_pages site_assets'
  [questionnaire_service]='site_services webform'
)
[ -s "$links_file" ] || fail "no links to check in $links_file"
while IFS= read -r line; do
  library="${line%%:*}"
  [ -n "${allowed[$library]+set}" ] || continue
  for linked in $(echo "${line#*:}" | tr ';' ' ' | sed -E 's/\$<LINK_LIBRARY:[A-Z_]+,([^>]+)>/\1/g'); do
    [ -n "${allowed[$linked]+set}" ] || continue
    [[ " ${allowed[$library]} " == *" $linked "* ]] || fail "$library links $linked, which is not beneath it"
  done
done <"$links_file"
for library in "${!allowed[@]}"; do
  grep -q "^$library:" "$links_file" || fail "the links of $library are missing from $links_file"
done

[ "$status" -eq 0 ] && echo "layers: every include and every link goes downwards"
exit "$status"
