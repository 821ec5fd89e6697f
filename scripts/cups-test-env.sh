#!/usr/bin/env bash
# A private CUPS scheduler for tests: writes its configuration below DIR and runs cupsd in
# the foreground on 127.0.0.1:PORT (exec, so the caller's pid is cupsd's pid; stop it by that
# pid). Clients reach it with CUPS_SERVER=127.0.0.1:PORT; queues are added with lpadmin.
# Nothing of the system's own CUPS set-up is read or changed.
#   usage: cups-test-env.sh DIR PORT
set -euo pipefail
dir=$(realpath -m "$1")
port=$2
mkdir -p "$dir"/{conf/ppd,spool/tmp,tmp,cache,state/certs,log}
# Backends and filters run as the unprivileged lp user: it must reach the spool files.
chmod 0755 "$dir" "$dir"/{conf,conf/ppd,spool,spool/tmp,tmp,cache,state,log}
chmod 1777 "$dir/tmp" "$dir/spool/tmp"
cat >"$dir/conf/cupsd.conf" <<CONF
Listen 127.0.0.1:$port
LogLevel info
Browsing No
WebInterface No
DefaultAuthType None
JobRetryInterval 1
<Location />
  Order allow,deny
  Allow 127.0.0.1
</Location>
<Policy default>
  <Limit All>
    Order deny,allow
  </Limit>
</Policy>
CONF
cat >"$dir/conf/cups-files.conf" <<CONF
ServerRoot $dir/conf
RequestRoot $dir/spool
TempDir $dir/tmp
CacheDir $dir/cache
StateDir $dir/state
ErrorLog $dir/log/error_log
AccessLog $dir/log/access_log
PageLog $dir/log/page_log
DataDir /usr/share/cups
ServerBin /usr/lib/cups
SystemGroup root
FileDevice No
Printcap $dir/state/printcap
CONF
# Raw queues need the raw document types.
cp /etc/cups/raw.types /etc/cups/raw.convs "$dir/conf/" 2>/dev/null || true
exec /usr/sbin/cupsd -f -c "$dir/conf/cupsd.conf" -s "$dir/conf/cups-files.conf"
