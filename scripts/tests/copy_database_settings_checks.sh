#!/usr/bin/env bash
# The service's configuration keeps the site's database settings whole, a
# scrambled password of any bytes included, in a UTF-8 locale as in C.
#   copy_database_settings_checks.sh <scramble-password binary>
set -euo pipefail
scramble="${1:?uso: copy_database_settings_checks.sh <scramble-password>}"
script="$(cd "$(dirname "$0")/.." && pwd -P)/copy-database-settings.sh"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failures=0

for locale in C.UTF-8 C; do
  # ÿ and ~ go past 0x7f once scrambled: invalid UTF-8, which grep takes for binary.
  for password in 'senha123' 'sãoÿ~z}' ; do
    printf '[Config]\nBD=db.exemplo:/dados/certificacao.fdb\nUsuario=SITE\nPassword=\nEmpresa=2\nsmtp=x\n' >"$work/site.ini"
    printf '%s\n' "$password" | "$scramble" "$work/site.ini"
    LC_ALL="$locale" bash "$script" "$work/site.ini" "$work/service.ini"
    expected="$(grep -a '^Password=' "$work/site.ini")"
    for line in "[Config]" "BD=db.exemplo:/dados/certificacao.fdb" "Usuario=SITE" "$expected" "Empresa=2"; do
      if ! grep -aqxF -- "$line" "$work/service.ini"; then
        echo "FALHA ($locale, senha de ${#password} caracteres): falta a linha ${line%%=*}" >&2
        failures=$((failures + 1))
      fi
    done
    if grep -aq '^smtp=' "$work/service.ini"; then
      echo "FALHA ($locale): copiou mais que o banco de dados" >&2
      failures=$((failures + 1))
    fi
    if [ "$(stat -c %a "$work/service.ini")" != "600" ]; then
      echo "FALHA ($locale): o arquivo do serviço não é só do dono" >&2
      failures=$((failures + 1))
    fi
  done
done
[ "$failures" -eq 0 ] && echo "copy-database-settings: ok"
exit "$failures"
