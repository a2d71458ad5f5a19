#!/usr/bin/env bash
# Fills in a template of deploy/ and prints the result: the settings file of
# one web host, or nginx's configuration in front of all of them.
#
#   make-deploy-config.sh host --site-library FILE --service-library FILE --port N
#       [--address IP] [--trusted-proxy IP] [--metrics-port N]
#   make-deploy-config.sh nginx --listen [ADDRESS:]PORT --server-name NAME
#       --certificate FILE --certificate-key FILE --cache-dir DIR
#       --host NODE=ADDRESS:PORT [--host NODE=ADDRESS:PORT ...] [--http-listen [ADDRESS:]PORT]
#
# What the hosts and nginx must agree on has its default here, once; the
# environment changes it: MAX_REQUEST_BYTES (1048576), DRAIN_SECONDS (20; the
# host unit's TimeoutStopSec must stay above it), and nginx's limits per
# client address REQUESTS_PER_SECOND (50), REQUEST_BURST (200),
# CONNECTIONS_PER_ADDRESS (100).
# Host settings that the webhost in WEBHOST (default: this checkout's build)
# does not list in its --help are left out, with a warning.
set -euo pipefail

project="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd -P)"
deploy="$project/deploy"
webhost="${WEBHOST:-$project/build/platform/host/webhost}"

max_request_bytes="${MAX_REQUEST_BYTES:-1048576}"
drain_seconds="${DRAIN_SECONDS:-20}"
requests_per_second="${REQUESTS_PER_SECOND:-50}"
request_burst="${REQUEST_BURST:-200}"
connections_per_address="${CONNECTIONS_PER_ADDRESS:-100}"

fail() {
  echo "make-deploy-config: $*" >&2
  exit 1
}

usage() {
  sed -n '5,9s/^#   //p' "${BASH_SOURCE[0]}" | sed 's/^/uso: /' >&2
  exit 2
}

number() { # name value
  [[ "$2" =~ ^[0-9]{1,10}$ ]] && [ "$2" -gt 0 ] || fail "$1: '$2' não é um número inteiro positivo"
}

port() { # name value
  [[ "$2" =~ ^[0-9]{1,5}$ ]] && [ "$2" -ge 1 ] && [ "$2" -le 65535 ] || fail "$1: '$2' não é uma porta"
}

# A value goes into a line of a configuration file: nothing that would end the
# line, the statement or the word.
plain() { # name value
  [ -n "$2" ] || fail "$1: falta o valor"
  local accepted='^[][A-Za-z0-9._:/+=,-]+$'
  [[ "$2" =~ $accepted ]] || fail "$1: '$2' tem caracteres não aceitos"
}

absolute() { # name value
  plain "$1" "$2"
  [[ "$2" == /* ]] || fail "$1: '$2' não é um caminho absoluto"
}

address_and_port() { # name value
  [[ "$2" =~ ^(\[[0-9A-Fa-f:]+\]|[A-Za-z0-9.-]+):([0-9]+)$ ]] || fail "$1: '$2' não é ENDEREÇO:PORTA"
  port "$1" "${BASH_REMATCH[2]}"
}

listen_address() { # name value: [ADDRESS:]PORT
  if [[ "$2" =~ ^[0-9]+$ ]]; then port "$1" "$2"; else address_and_port "$1" "$2"; fi
}

# The template on standard input with each @NAME@ replaced by its value,
# given as NAME=VALUE; values may span lines.
fill() { # NAME=VALUE...
  local text entry
  text="$(cat)"
  # Bash 5.2 reads & in a replacement as the match.
  shopt -u patsub_replacement 2>/dev/null || true
  for entry in "$@"; do
    text="${text//@${entry%%=*}@/${entry#*=}}"
  done
  if [[ "$text" =~ @[A-Z_]+@ ]]; then
    fail "sem valor para ${BASH_REMATCH[0]}"
  fi
  printf '%s\n' "$text"
}

# Drops the lines from "# begin NAME" to "# end NAME".
drop_block() { # name
  awk -v name="$1" '$0 ~ "^# begin " name { skip = 1 } !skip { print } $0 ~ "^# end " name { skip = 0 }'
}

# In the block of newer host settings, drops a setting without a value and
# one the webhost does not know.
known_host_settings() {
  local help=""
  [ -x "$webhost" ] && help="$("$webhost" --help)"
  local line name value inside=false
  while IFS= read -r line; do
    case "$line" in
      "# begin newer-host-settings"*) inside=true ;;
      "# end newer-host-settings"*) inside=false ;;
      *)
        if [ "$inside" = true ] && [[ "$line" =~ ^([a-z-]+)\ =\ ?(.*)$ ]]; then
          name="${BASH_REMATCH[1]}"
          value="${BASH_REMATCH[2]}"
          [ -n "$value" ] || continue
          if [ -n "$help" ] && ! grep -q -- "--$name " <<<"$help"; then
            echo "make-deploy-config: $webhost não conhece '$name'; fica de fora" >&2
            continue
          fi
        fi
        ;;
    esac
    printf '%s\n' "$line"
  done
}

host_settings() {
  local site_library="" service_library="" address=127.0.0.1 host_port="" trusted_proxy=127.0.0.1 metrics_port=""
  while [ $# -gt 0 ]; do
    [ $# -ge 2 ] || usage
    case "$1" in
      --site-library) site_library="$2" ;;
      --service-library) service_library="$2" ;;
      --address) address="$2" ;;
      --port) host_port="$2" ;;
      --trusted-proxy) trusted_proxy="$2" ;;
      --metrics-port) metrics_port="$2" ;;
      *) usage ;;
    esac
    shift 2
  done
  absolute --site-library "$site_library"
  absolute --service-library "$service_library"
  plain --address "$address"
  port --port "$host_port"
  plain --trusted-proxy "$trusted_proxy"
  [ -z "$metrics_port" ] || port --metrics-port "$metrics_port"
  number MAX_REQUEST_BYTES "$max_request_bytes"
  number DRAIN_SECONDS "$drain_seconds"

  fill <"$deploy/host.conf.in" SITE_LIBRARY="$site_library" SERVICE_LIBRARY="$service_library" ADDRESS="$address" \
    PORT="$host_port" TRUSTED_PROXY="$trusted_proxy" MAX_REQUEST_BYTES="$max_request_bytes" \
    DRAIN_SECONDS="$drain_seconds" METRICS_PORT="$metrics_port" | known_host_settings
}

nginx_settings() {
  local listen="" server_name="" certificate="" certificate_key="" cache_dir="" http_listen=""
  local nodes=() addresses=()
  while [ $# -gt 0 ]; do
    [ $# -ge 2 ] || usage
    case "$1" in
      --listen) listen="$2" ;;
      --server-name) server_name="$2" ;;
      --certificate) certificate="$2" ;;
      --certificate-key) certificate_key="$2" ;;
      --cache-dir) cache_dir="$2" ;;
      --http-listen) http_listen="$2" ;;
      --host)
        # A node's name goes into a regular expression of the routing: letters, digits and '-' only.
        [[ "$2" =~ ^([A-Za-z0-9-]{1,32})=(.+)$ ]] || fail "--host: '$2' não é NÓ=ENDEREÇO:PORTA"
        local node="${BASH_REMATCH[1]}" address="${BASH_REMATCH[2]}" seen
        address_and_port --host "$address"
        for seen in "${nodes[@]}"; do
          [ "$seen" != "$node" ] || fail "--host: o nó $node aparece duas vezes"
        done
        nodes+=("$node")
        addresses+=("$address")
        ;;
      *) usage ;;
    esac
    shift 2
  done
  listen_address --listen "$listen"
  plain --server-name "$server_name"
  absolute --certificate "$certificate"
  absolute --certificate-key "$certificate_key"
  absolute --cache-dir "$cache_dir"
  [ -z "$http_listen" ] || listen_address --http-listen "$http_listen"
  [ ${#nodes[@]} -gt 0 ] || fail "falta ao menos um --host"
  number MAX_REQUEST_BYTES "$max_request_bytes"
  number REQUESTS_PER_SECOND "$requests_per_second"
  number REQUEST_BURST "$request_burst"
  number CONNECTIONS_PER_ADDRESS "$connections_per_address"

  # A host that fails once is left alone for a few seconds.
  local availability="max_fails=1 fail_timeout=5s"
  local routes="" any="" upstreams="" index other
  for index in "${!nodes[@]}"; do
    routes+="    ~^/certificacao/s/${nodes[index]}\\. certificacao_node_${nodes[index]};"$'\n'
    any+="    server ${addresses[index]} $availability;"$'\n'
    upstreams+="upstream certificacao_node_${nodes[index]} {"$'\n'
    upstreams+="    server ${addresses[index]} $availability;"$'\n'
    for other in "${!nodes[@]}"; do
      [ "$other" = "$index" ] || upstreams+="    server ${addresses[other]} backup;"$'\n'
    done
    upstreams+="    keepalive 16;"$'\n'"}"$'\n'
  done

  local https_port="${listen##*:}" suffix=""
  [ "$https_port" = 443 ] || suffix=":$https_port"

  local template="$deploy/nginx/certificacao.conf.in"
  if [ -n "$http_listen" ]; then cat "$template"; else drop_block http-redirect <"$template"; fi |
    fill SESSION_ROUTES="${routes%$'\n'}" ANY_HOST_SERVERS="${any%$'\n'}" \
    NODE_UPSTREAMS="${upstreams%$'\n'}" LISTEN="$listen" SERVER_NAME="$server_name" \
    CERTIFICATE="$certificate" CERTIFICATE_KEY="$certificate_key" CACHE_DIR="$cache_dir" \
    HTTP_LISTEN="$http_listen" HTTPS_PORT_SUFFIX="$suffix" MAX_REQUEST_BYTES="$max_request_bytes" \
    REQUESTS_PER_SECOND="$requests_per_second" REQUEST_BURST="$request_burst" \
    CONNECTIONS_PER_ADDRESS="$connections_per_address"
}

[ $# -ge 1 ] || usage
kind="$1"
shift
case "$kind" in
  host) host_settings "$@" ;;
  nginx) nginx_settings "$@" ;;
  *) usage ;;
esac
