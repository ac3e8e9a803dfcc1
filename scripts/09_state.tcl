# Initial global state.
set cinelle_busy 0
set product(version) "$product(major_version_number).$product(minor_version_number)"
set product(title) "  $product(name)"
