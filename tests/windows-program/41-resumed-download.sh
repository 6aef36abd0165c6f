# A download cut short and continued with a range (Range and If-Range) over Schannel and HTTP/2.

check_resumed_download() {
    local code=0 size cut lines_before requests
    ensure_service || return 1
    forget_installation
    size=$(stat -c %s "$service/files/korvane-runtime.zip")
    cut=$((size * 6 / 10))
    lines_before=$(wc -l <"$service/access.log")
    # The first request for the package ends after 60 % of it.
    bash scripts/bootstrap-service.sh fault --dir "$service" cut package "$cut" 1 >/dev/null 2>&1 ||
        { reason="the cut fault could not be set"; return 1; }
    KORVANE_BOOTSTRAP_SERVICE="$service_address" timeout 300 wine "$program" /quiet \
        >"$out/resumed-download.out" 2>&1 || code=$?
    bash scripts/bootstrap-service.sh fault --dir "$service" none >/dev/null 2>&1
    [ "$code" = 0 ] || { reason="exit code $code: $(tail -n 2 "$out/resumed-download.out" | tr -d '\r')"; return 1; }
    installed_into "$(default_folder)" || return 1

    # Only the rest came the second time, as a range of the same file, still over HTTP/2.
    requests=$(tail -n +$((lines_before + 1)) "$service/access.log" | grep -F " /files/korvane-runtime.zip " | cut -d' ' -f1,4-)
    [ "$requests" = "HTTP/2.0 200 $cut -
HTTP/2.0 206 $((size - cut)) bytes=$cut-" ] || { reason="the package's requests were: $(echo $requests)"; return 1; }
    log_has "Resuming https://$service_address/files/korvane-runtime.zip from byte $cut"
}

echo "== a download cut short and resumed over Schannel and HTTP/2"
run_check resumed_download check_resumed_download
