# The support layer tests load the logger doubles and start the mutex holder.
add_dependencies(test_support_layer partiallogger mutexholder TkSSlog)
