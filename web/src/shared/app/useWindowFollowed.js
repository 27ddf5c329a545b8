// A value read from the page's shell, read again each time the window hears `eventName`.
import { useEffect, useState } from 'react';

export function useWindowFollowed(read, eventName) {
  const [value, setValue] = useState(read);
  useEffect(() => {
    const follow = () => setValue(read());
    follow();
    window.addEventListener(eventName, follow);
    return () => window.removeEventListener(eventName, follow);
  }, [read, eventName]);
  return value;
}
