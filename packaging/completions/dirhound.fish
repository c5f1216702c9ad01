# fish completion for dirhound: options with one or two dashes, the kinds of
# -type, directories for the search root.

complete -c dirhound -f -a '(__fish_complete_directories (commandline -ct) "search root")'

complete -c dirhound -o name -l name -x -d 'Part of the file name; with * or ? a pattern for the whole name'
complete -c dirhound -o ext -l ext -x -d 'Comma-separated extensions, with or without the dot'
complete -c dirhound -o glob -l glob -x -d 'Comma-separated name patterns'
complete -c dirhound -o regex -l regex -x -d 'Regular expression (RE2) on the full path'
complete -c dirhound -o type -l type -x -a 'file dir all' -d 'What to report'
complete -c dirhound -o size -l size -d 'Print size and modification time before each path'
complete -c dirhound -o json -l json -d 'Print one JSON object per match'
complete -c dirhound -o max-results -l max-results -x -d 'Stop after this many matches (0: no limit)'
complete -c dirhound -o workers -l workers -x -d 'Directories read in parallel'
complete -c dirhound -o follow -l follow -d 'Follow symbolic links and junctions'
complete -c dirhound -o skip-hidden -l skip-hidden -d 'Skip hidden and system files and directories'
complete -c dirhound -o exclude -l exclude -x -d 'Comma-separated directory names or patterns not to enter'
complete -c dirhound -o quiet -l quiet -d 'Print matches only: no program line, no summary'
complete -c dirhound -o version -l version -d 'Print the version'
complete -c dirhound -s h -o help -l help -d 'Print the manual'
