/**
 * Posts and stories: the feed and explore pages, the post card and viewer, stories and their
 * viewer, saving, sharing and reporting, and the profile's post and story tabs. Group pages reuse
 * the card, the actions, the creation dialogs (with their own `publish`) and `StoryViewer`.
 */
export { FeedPage } from './FeedPage';
export { ExplorePage } from './ExplorePage';
export { PostCard, PostText, GroupBadge, type PostCardProps } from './PostCard';
export { PostViewer, type PostViewerProps } from './PostViewer';
export { PostTile, type PostTileProps } from './PostTile';
export {
  SaveButton,
  ShareButton,
  ReportButton,
  ReportDialog,
  type PostChange,
} from './PostActions';
export { submitReport, ReportText } from './reporting';
export { toggleSavePost, reportPost, savedOf, type Progress } from './postsApi';
export { sharePost, shareLink, shareTitle } from './share';
export { StoryViewer, type StoryViewerProps } from './StoryViewer';
export { StoriesBar } from './StoriesBar';
export { groupStoriesByAuthor, type StoryAuthor } from './storyAuthors';
export {
  CreatePostDialog,
  AudiencePicker,
  FilePreview,
  type CreatePostDialogProps,
} from './CreatePostDialog';
export { CreateStoryDialog, type CreateStoryDialogProps } from './CreateStoryDialog';
export { POST_AUDIENCE_CHOICES, STORY_AUDIENCE_CHOICES, type AudienceChoice } from './audiences';
export { useChosenFiles, type ChosenFile } from './useChosenFiles';
export {
  publishPost,
  publishStory,
  PublishText,
  type PostDraft,
  type StoryDraft,
  type PublishResult,
} from './publish';
export { compactTime, endTimeText, type TimeForm } from './timeText';
export { canListLikers, cutText, flipLike, likedBy } from './postState';
export { OwnPostsTab, SavedPostsTab, UserPosts } from './ProfilePosts';
export { useOwnPostCount, useOwnPostsLoad } from './ownPosts';
export { OwnStoriesTab } from './OwnStoriesTab';
export { setGroupOpener } from './groupLink';
export { useNearViewport } from './useNearViewport';
export { useFeedStore, type FeedState } from './store';
export {
  postOf,
  postsOf,
  storyOf,
  storiesOf,
  personOf,
  type Post,
  type PostRef,
  type Story,
  type Comment,
  type PersonRef,
  type GroupRef,
} from './types';
