# bash completion for qts-decoder: its options, and the names of its code pages after -f and -t.
# The program itself says what there is (--help for the options, -l for the code pages), so
# the completion is true of whichever version is installed.

# The options of `--help`, long ones with "=" where they take a value.
_qts_decoder_options() {
    "$1" --help 2>/dev/null | sed -n 's/^ \{2,\}\(-[a-zA-Z], \)\{0,1\}\(--[a-z-]*=\{0,1\}\).*/\1\2/p' |
        tr -s ', ' '\n\n'
}

# Every name of every code page of `-l`: iconv's spelling first on each line, as --detect
# prints it, then the names in small letters.
_qts_decoder_pages() {
    "$1" -l 2>/dev/null | tr -s ', ' '\n\n'
}

_qts_decoder() {
    local program=$1 cur=${COMP_WORDS[COMP_CWORD]} prev= prefix=
    ((COMP_CWORD > 0)) && prev=${COMP_WORDS[COMP_CWORD - 1]}
    # "--from-code=VALUE" comes as three words when "=" breaks words, as it does by default.
    if [[ $cur == "=" ]]; then
        prev=${COMP_WORDS[COMP_CWORD - 1]} cur=
    elif [[ $prev == "=" ]] && ((COMP_CWORD > 1)); then
        prev=${COMP_WORDS[COMP_CWORD - 2]}
    elif [[ $cur == --*=* ]]; then
        # "=" does not break words here: the answers replace the whole "--name=VALUE".
        prefix=${cur%%=*}= prev=${cur%%=*} cur=${cur#*=}
    fi
    local IFS=$'\n'
    case $prev in
    -f | --from-code)
        COMPREPLY=($(compgen -P "$prefix" -W "$(_qts_decoder_pages "$program")"$'\n'auto -- "$cur"))
        return
        ;;
    -t | --to-code)
        COMPREPLY=($(compgen -P "$prefix" -W "$(_qts_decoder_pages "$program")" -- "$cur"))
        return
        ;;
    -o | --output)
        compopt -o filenames 2>/dev/null
        COMPREPLY=($(compgen -P "$prefix" -f -- "$cur"))
        return
        ;;
    esac
    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "$(_qts_decoder_options "$program")" -- "$cur"))
        [[ ${#COMPREPLY[@]} -eq 1 && ${COMPREPLY[0]} == *= ]] && compopt -o nospace 2>/dev/null
        return
    fi
    compopt -o filenames 2>/dev/null
    COMPREPLY=($(compgen -f -- "$cur"))
}

complete -F _qts_decoder qts-decoder
