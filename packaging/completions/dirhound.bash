# bash completion for dirhound: options with one or two dashes, the kinds of
# -type, directories for the search root.

_dirhound()
{
    local cur=${COMP_WORDS[COMP_CWORD]}
    local options="-name -ext -glob -regex -type -size -json -max-results -workers
                   -follow -skip-hidden -exclude -quiet -version -h -help"
    local valued=" name ext glob regex type max-results workers exclude "
    local j w name want="" positional=0 literal=0
    COMPREPLY=()

    # Walk the words before the cursor as the program parses them: a valued
    # option takes the next word (or the one after "=", which bash splits
    # off), everything after a bare "--" is positional.
    for (( j = 1; j < COMP_CWORD; j++ )); do
        w=${COMP_WORDS[j]}
        if [[ -n $want ]]; then
            [[ $w == = && ${COMP_WORDS[j-1]} == -* ]] && continue
            want=""
        elif [[ $w == = ]]; then
            (( j++ ))    # "-json=false": the value after "="
        elif (( literal )) || [[ $w != -?* ]]; then
            (( positional++ ))
        elif [[ $w == -- ]]; then
            literal=1
        else
            name=${w#-}
            name=${name#-}
            [[ $valued == *" $name "* ]] && want=$name
        fi
    done

    if [[ -n $want ]]; then
        [[ $cur == = ]] && cur=""
        if [[ $want == type ]]; then
            COMPREPLY=($(compgen -W "file dir all" -- "$cur"))
        fi
        return 0
    fi
    if (( ! literal )) && [[ $cur == --* ]]; then
        COMPREPLY=($(compgen -P - -W "$options" -- "${cur#-}"))
    elif (( ! literal )) && [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "$options" -- "$cur"))
    elif (( positional == 0 )); then
        compopt -o filenames 2>/dev/null
        COMPREPLY=($(compgen -d -- "$cur"))
    fi
    return 0
}
complete -F _dirhound dirhound
