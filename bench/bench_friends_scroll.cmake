# The friends screen loads its nibs and texts from the social bundle the build installs; the
# scriptable core of the social tests stands in for the backend.
add_dependencies(${name} qz_social_bundle)
target_compile_definitions(${name} PRIVATE QZ_SOCIAL_BUNDLE_DIR="${QZ_SOCIAL_BUNDLE_DIR}")
